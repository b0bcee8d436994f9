#!/bin/sh
# Cross-builds the programs for Windows (g++-mingw-w64-x86-64), runs the
# command-line tables against the .exe files under wine (wine64), and runs
# a notes directory from each system through the other.
#   scripts/windows-test.sh
set -eu
cd "$(dirname "$0")/.."

wine=$(command -v /usr/lib/wine/wine64 wine64 wine 2>/dev/null | head -n 1)
[ -n "$wine" ] || { echo "windows-test: wine not found (apt-get install wine64)" >&2; exit 1; }
wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build-win/wine}"
mkdir -p build-win "$WINEPREFIX"

# One wine server is kept for the whole run: one that ends with its last
# program is started anew, with the prefix's checks, for every program of
# a table, and under a loaded machine such starts now and then hang or fail
# with nothing said. A server left running for the prefix would make the
# persistent one give up, so it is ended first; the first program then
# creates the prefix and starts its services on the server that stays.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wineserver" -p
"$wine" cmd /c exit >/dev/null 2>&1 || true

jobs=$(nproc)
cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake -DJOTLOG_WERROR=ON \
  -DJOTLOG_WINE="$wine"
cmake --build build-win -j "$jobs"
ctest --test-dir build-win --output-on-failure -j "$jobs"

# The Linux programs for the cross-system test.
cmake -S . -B build-cross-linux -DBUILD_TESTING=OFF -DJOTLOG_WERROR=ON
cmake --build build-cross-linux -j "$jobs"
python3 tests/cross_system_test.py --linux build-cross-linux/bin --windows build-win/bin \
  --wine "$wine" --launcher build-win/tests/launch.exe
