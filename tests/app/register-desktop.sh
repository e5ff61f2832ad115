#!/usr/bin/env bash
# scripts/register-desktop as a learner runs it on a build, in a home of its own: the desktop
# entry lands in the user's applications folder naming the build's program by its full path,
# it validates, the desktop's own lookup takes it as the handler of korvala: links, and a second
# run replaces it rather than adding another. A build folder without the program is refused,
# writing nothing. Then the link is opened as a learner's browser opens it, through xdg-open on
# a desktop it does not recognise (its own reading of the entry's Exec) and through GLib's gio,
# with a stand-in program that records its arguments at paths with and without characters the
# entry must quote.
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
# A path without a blank or other reserved character stands bare (xdg-open's own reading takes
# no quotes); the stand-ins below show the quoted form.
case $build in
  *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*) ;;
  *) grep -qx "Exec=$build/bin/korvala %u" "$entry" ||
    { cat "$entry" >&2; fail "the entry does not run $build/bin/korvala"; } ;;
esac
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

# The link opened, for stand-in builds whose program records its arguments. xdg-open runs in its
# generic mode (no desktop named; a display named so that it tries the scheme's handler at all;
# a browser that fails, so that nothing else is opened in its place); gio reads the entry with
# GLib's own parser. gio starts the program and returns, so the record is waited for.
command -v xdg-open >/dev/null || fail "xdg-open (xdg-utils, scripts/packages.txt) is not installed"
command -v gio >/dev/null || fail "gio (GLib, scripts/packages.txt) is not installed"
recorded() {
  local record=$1
  for _ in $(seq 1 600); do
    [[ -f $record ]] && { cat "$record"; return; }
    sleep 0.1
  done
  echo "(nothing recorded)"
}
link=korvala://sign/3700
# xdg-open's generic mode reads the program as the Exec's first blank-separated word, with no
# quotes, and looks it up unquoted, so no form of a path holding a blank reaches it; the script
# says so when it writes one, and gio, which follows the rules, still opens the link.
# folder name | the openers that must reach the program | the script warns about xdg-open
cases=(
  "plain|xdg-open gio|no"
  "with space|gio|yes"
  "it's \"\$HOME\" \\ \`x\` (a)&b;~#|gio|yes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name openers warns <<<"$case"
  stand_in=$work/builds/$name
  mkdir -p "$stand_in/bin"
  cat >"$stand_in/bin/korvala" <<'PROGRAM'
#!/bin/sh
printf '%s\n' "$@" >"$0.part" && mv "$0.part" "$0.args"
PROGRAM
  chmod +x "$stand_in/bin/korvala"
  rm -rf "$home/data" "$home/config"
  run bash "$source/scripts/register-desktop" "$stand_in" >"$work/out" 2>&1 ||
    { cat "$work/out" >&2; fail "register-desktop failed on a build at '$stand_in'"; }
  if grep -q "cannot run a quoted program" "$work/out"; then said=yes; else said=no; fi
  [[ $said == "$warns" ]] || { cat "$work/out" >&2; fail "the warning about xdg-open for '$stand_in' is '$said', not '$warns'"; }
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry for '$stand_in'"
  # The look-up action names the same program as the main command.
  main=$(sed -n 's/^Exec=\(.*\) %u$/\1/p' "$entry")
  grep -qxF "Exec=$main --look-up-selection" "$entry" ||
    { cat "$entry" >&2; fail "the look-up action runs another program than the entry for '$stand_in'"; }
  for opener in $openers; do
    rm -f "$stand_in/bin/korvala.args"
    status=0
    case $opener in
      xdg-open) run DISPLAY=:0 BROWSER=false xdg-open "$link" >"$work/out" 2>&1 || status=$? ;;
      gio) run gio open "$link" >"$work/out" 2>&1 || status=$? ;;
    esac
    [[ $status -eq 0 ]] || { cat "$entry" "$work/out" >&2; fail "$opener could not open $link for '$stand_in' (exit $status)"; }
    got=$(recorded "$stand_in/bin/korvala.args")
    [[ $got == "$link" ]] || { cat "$entry" >&2; fail "$opener gave the program at '$stand_in' '$got', not $link"; }
  done
done

# A path the entry cannot name for every opener is refused, writing nothing.
odd=$work/builds/100%
mkdir -p "$odd/bin"
cp "$work/builds/plain/bin/korvala" "$odd/bin/korvala"
rm -rf "$home/data"
if run bash "$source/scripts/register-desktop" "$odd" >"$work/out" 2>&1; then
  fail "register-desktop took a build at '$odd'"
fi
grep -q "cannot name" "$work/out" || { cat "$work/out" >&2; fail "the refusal of '$odd' does not say why"; }
[[ ! -e $entry ]] || fail "the refused build at '$odd' left an entry"
echo "register-desktop check: passes"
