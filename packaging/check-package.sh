#!/usr/bin/env bash
# Builds the Debian package with Debian's build flags, checks it with lintian
# (no error, no warning, every hardening flag), installs it with dpkg, runs an
# add, a find and a count from the installed programs, and removes the
# package again. Run as root from anywhere: packaging/check-package.sh [BUILD_DIR]
# Needs: cmake, g++, dpkg-dev (dpkg-buildflags, dpkg-shlibdeps), file,
# lintian; man-db, bash-completion, zsh and fish, when present, are used to
# check the page and the completions.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-package}
programs=(jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync)

if dpkg-query -W -f='${Status}' jotlog 2>/dev/null | grep -q 'install ok installed'; then
  echo "jotlog is already installed; remove it first (dpkg -r jotlog)" >&2
  exit 1
fi

echo "== building the package in $build"
rm -rf "$build"
# The flags Debian builds its packages with, hardening included (CMake reads
# no CPPFLAGS, so _FORTIFY_SOURCE goes with CXXFLAGS).
flags() { (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS=$(flags LDFLAGS) \
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build"
(cd "$build" && cpack -G DEB)
debs=("$build"/jotlog_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "expected one jotlog .deb" >&2; exit 1; }
deb=${debs[0]}
dpkg-deb --info "$deb"

echo "== lintian $(basename "$deb")"
lintian --display-info "$deb" | tee "$build/lintian.txt" || true
if grep -E '^[EW]: |hardening-' "$build/lintian.txt"; then
  echo "lintian: the package has errors, warnings or lacks a hardening flag" >&2
  exit 1
fi
# The programs link no C++ runtime, with Debian's flags too: only the
# module of jlfind -E's engine, loaded for -E alone, needs it and RE2.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libre2-* ]] || { echo "the package does not depend on RE2: $depends" >&2; exit 1; }
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
[ -f "$unpacked/usr/lib/jotlog/modules/jotlog-regex.so" ] || { echo "the -E module is not in the package" >&2; exit 1; }
for p in "$unpacked"/usr/bin/*; do
  if readelf -d "$p" | grep -q 'NEEDED.*libstdc++'; then
    echo "$(basename "$p") links the C++ runtime" >&2
    exit 1
  fi
done
rm -rf "$unpacked"

built=()
for p in "${programs[@]}"; do
  [ -x "$build/bin/$p" ] && built+=("$p")
done

failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
tmp=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r jotlog >/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

echo "== dpkg -i $(basename "$deb")"
dpkg -i "$deb"
installed=yes

for p in "${built[@]}"; do
  [ -x "/usr/bin/$p" ] || fail "/usr/bin/$p missing"
  [ -f "/usr/share/man/man1/$p.1.gz" ] || fail "page of $p missing"
  [ -f "/usr/share/bash-completion/completions/$p" ] || fail "completion of $p missing"
  [ -f "/usr/share/fish/vendor_completions.d/$p.fish" ] || fail "fish completion of $p missing"
done
doc=/usr/share/doc/jotlog
for f in /usr/share/man/man7/jotlog.7.gz /usr/share/zsh/vendor-completions/_jotlog \
         $doc/copyright $doc/README.md $doc/changelog.gz $doc/changelog.Debian.gz; do
  [ -f "$f" ] || fail "$f missing"
done

echo "== running the installed programs"
export JOTLOG_PATH=$tmp/notes
has() { [[ " ${built[*]} " == *" $1 "* ]]; }
out=$(/usr/bin/jladd -c Work "Meeting at 3pm") || fail "jladd failed"
[ "$out" = "Entry added to $JOTLOG_PATH/jotlog.csv" ] || fail "jladd printed: $out"
/usr/bin/jladd -c Home "Buy milk" >/dev/null || fail "second jladd failed"
if has jlfind; then
  out=$(/usr/bin/jlfind -n meeting) || fail "jlfind -n meeting ended with status $?"
  [ "$out" = 1 ] || fail "jlfind -n meeting printed: $out"
  /usr/bin/jlfind -s milk || fail "jlfind -s milk ended with status $?"
else
  echo "skip jlfind: not built"
fi
if has jlcount; then
  out=$(/usr/bin/jlcount) || fail "jlcount ended with status $?"
  [ "$out" = "Total entries: 2" ] || fail "jlcount printed: $out"
  echo "$out"
else
  echo "skip jlcount: not built"
fi

if command -v man >/dev/null; then
  for page in jladd jotlog; do
    man -w "$page" | grep -q '^/usr/share/man/' || fail "man does not find $page"
  done
fi
loader=/usr/share/bash-completion/bash_completion
if [ -r "$loader" ]; then
  for p in "${built[@]}"; do
    HOME=$tmp bash --norc -c ". $loader; __load_completion $p && complete -p $p" \
      >/dev/null 2>&1 || fail "bash-completion does not load the completion of $p"
  done
fi

# zsh and fish find the completion in their own places, with no setup.
if command -v zsh >/dev/null; then
  out=$(HOME=$tmp zsh -f -c "autoload -Uz compinit && compinit -u -d $tmp/zcompdump &&
    print -r -- \$_comps[jlfind]") || true
  [ "$out" = _jotlog ] || fail "zsh does not find the completion of jlfind: $out"
fi
if command -v fish >/dev/null; then
  out=$(HOME=$tmp XDG_CONFIG_HOME=$tmp fish -c "complete -C 'jlfind --ar'") || true
  [[ $out == --archive* ]] || fail "fish does not find the completion of jlfind: $out"
fi

echo "== dpkg -r jotlog"
dpkg -r jotlog
installed=no
for p in "${built[@]}"; do
  [ ! -e "/usr/bin/$p" ] || fail "/usr/bin/$p left after removal"
done
[ ! -e /usr/share/man/man7/jotlog.7.gz ] || fail "jotlog.7 left after removal"

if [ "$failed" -ne 0 ]; then
  echo "package check: $failed failed"
  exit 1
fi
echo "package check: installed, ran and removed ${built[*]}"
