#!/usr/bin/env bash
# scripts/register-desktop as a learner runs it on a build, in a home of its own: the desktop
# entry lands in the user's applications folder naming the build's program by its full path,
# it validates, the desktop's own lookup takes it as the handler of korvala: links, and a second
# run replaces it rather than adding another. A build folder without the program is refused,
# writing nothing.
#   register-desktop.sh SOURCE-FOLDER BUILD-FOLDER
set -euo pipefail
source=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "register-desktop check: $*" >&2; exit 1; }

home=$work/home
mkdir -p "$home"
run() {
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_DIRS="$work/none" XDG_CONFIG_DIRS="$work/none" "$@"
}

run bash "$source/scripts/register-desktop" "$build" >"$work/out" 2>&1 ||
  { cat "$work/out" >&2; fail "register-desktop failed on $build"; }
entry=$home/data/applications/korvala.desktop
[[ -f $entry ]] || fail "no desktop entry at $entry"
grep -qx "Exec=\"$build/bin/korvala\" %u" "$entry" || { cat "$entry" >&2; fail "the entry does not run $build/bin/korvala"; }
grep -qx "TryExec=$build/bin/korvala" "$entry" || fail "the entry's TryExec is not the build's program"
grep -qx "MimeType=x-scheme-handler/korvala;" "$entry" || fail "the entry does not take korvala: links"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"

# The handler as the desktop looks it up.
handler() {
  if command -v xdg-mime >/dev/null; then
    run xdg-mime query default x-scheme-handler/korvala
  else
    run gio mime x-scheme-handler/korvala | sed -n 's/^Default application for .*: //p'
  fi
}
[[ $(handler) == korvala.desktop ]] || fail "korvala: links go to '$(handler)', not korvala.desktop"

# Again: one entry, still the handler; no temporary file left behind.
run bash "$source/scripts/register-desktop" "$build" >/dev/null 2>&1 || fail "a second run failed"
[[ $(find "$home/data/applications" -type f -name '*korvala*' | wc -l) -eq 1 ]] ||
  fail "a second run left more than the one entry: $(ls -a "$home/data/applications")"
[[ $(handler) == korvala.desktop ]] || fail "after a second run korvala: links go elsewhere"

# A build without the program is refused, with a reason, and writes nothing.
mkdir -p "$work/empty-build"
rm -rf "$home/data"
if run bash "$source/scripts/register-desktop" "$work/empty-build" >"$work/out" 2>&1; then
  fail "register-desktop took a build without korvala"
fi
grep -q "build it first" "$work/out" || { cat "$work/out" >&2; fail "the refusal does not say what to do"; }
[[ ! -e $home/data/applications/korvala.desktop ]] || fail "a refused run wrote an entry"
echo "register-desktop check: passes"
