#!/bin/sh
# Installs the build into a fresh prefix and checks that every built program
# lands with its page and completions, that the shared files are there, that
# bash, zsh and fish find the completions, and that the installed programs
# work. Usage: install_test.sh BUILD_DIR BIN_DIR
set -eu
build=$1
bin=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/jotlog-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log"; exit 1; }

built=""
for p in jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync; do
  if [ -x "$bin/$p" ]; then
    built="$built $p"
    [ -x "$prefix/bin/$p" ] || fail "$p not installed in bin"
    [ -f "$prefix/share/man/man1/$p.1" ] || fail "$p.1 not installed in man1"
    [ -f "$prefix/share/bash-completion/completions/$p" ] ||
      fail "$p completion not installed"
    [ -f "$prefix/share/fish/vendor_completions.d/$p.fish" ] ||
      fail "$p fish completion not installed"
  elif [ -e "$prefix/bin/$p" ]; then
    fail "$p installed but not built"
  fi
done
for f in share/man/man7/jotlog.7 share/zsh/site-functions/_jotlog share/doc/jotlog/README.md \
         share/doc/jotlog/LICENSE share/doc/jotlog/CHANGELOG.md; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
# Nothing but the programs goes to bin: no test programs.
extra=$(ls "$prefix/bin" | grep -vxE 'jladd|jldump|jlfind|jlcount|jldel|jlhelp|jlmerge|jledit|jlsync' || true)
[ -z "$extra" ] || fail "unexpected files in bin: $extra"

# The installed programs work from their new place.
export JOTLOG_PATH="$tmp/notes"
out=$("$prefix/bin/jladd" -c Work "Meeting at 3pm") || fail "installed jladd failed"
[ "$out" = "Entry added to $JOTLOG_PATH/jotlog.csv" ] || fail "jladd said: $out"
case " $built " in *" jlfind "*)
  [ "$("$prefix/bin/jlfind" -n meeting)" = 1 ] || fail "installed jlfind -n meeting"
  [ "$("$prefix/bin/jlfind" -n -E 'meet(ing)? at')" = 1 ] || fail "installed jlfind -n -E"
esac
case " $built " in *" jlcount "*)
  [ "$("$prefix/bin/jlcount")" = "Total entries: 1" ] || fail "installed jlcount"
esac

# bash-completion finds the installed completion by the program's name.
loader=/usr/share/bash-completion/bash_completion
if [ -r "$loader" ]; then
  for p in $built; do
    XDG_DATA_DIRS="$prefix/share" HOME="$tmp" bash --norc -c \
      ". $loader; __load_completion $p && complete -p $p" >/dev/null 2>&1 ||
      fail "bash-completion does not load the completion of $p"
  done
else
  echo "skip loading through bash-completion: $loader is not installed"
fi

# zsh and fish find it where they look under the prefix: zsh on its fpath,
# fish in the data folders, for a program on PATH.
if command -v zsh >/dev/null; then
  for p in $built; do
    out=$(HOME="$tmp" zsh -f -c "fpath=($prefix/share/zsh/site-functions \$fpath)
      autoload -Uz compinit && compinit -u -d $tmp/zcompdump && print -r -- \$_comps[$p]") || true
    [ "$out" = _jotlog ] || fail "zsh does not find the completion of $p: $out"
  done
fi
if command -v fish >/dev/null; then
  for p in $built; do
    out=$(PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$prefix/share" HOME="$tmp" \
      XDG_CONFIG_HOME="$tmp" fish -c "complete -C '$p -'") || true
    [ -n "$out" ] || fail "fish does not find the completion of $p"
  done
fi

echo "installed:$built"
if [ "$failed" -ne 0 ]; then
  echo "$failed failed"
  exit 1
fi
echo "1 passed, 0 failed"
