#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a package would, and checks it as the desktop
# sees it: the desktop entry and the software-centre listing pass their validators and agree on
# the application's identifier and version, the icon stands in the hicolor theme at every size,
# and the installed korvala finds its resources under the prefix, not in the build tree.
#   installed-prefix.sh BUILD-FOLDER
set -euo pipefail
build=$1
id=com.quorrind.korvala
# The desktop entry keeps the name links and launchers have always known it by.
entry=korvala.desktop
work=$(mktemp -d)
korvala_pid=
cleanup() {
  if [[ -n $korvala_pid ]]; then kill "$korvala_pid" 2>/dev/null || true; wait "$korvala_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "installed-prefix: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/$entry
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[[ -f $desktop ]] || fail "no desktop entry $desktop"
[[ -f $metainfo ]] || fail "no metainfo $metainfo"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"

# One identifier and one version throughout.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$entry</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"

# The icon the entry names, at every fixed size (a PNG of that size) and as SVG.
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -n $icon ]] || fail "the desktop entry names no icon"
png_size() { od -An -j16 -N8 -tu1 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for side in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${side}x${side}/apps/$icon.png
  [[ -f $png ]] || fail "no icon $png"
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is no PNG"
  [[ $(png_size "$png") == "${side}x${side}" ]] || fail "$png is $(png_size "$png"), not ${side}x${side}"
done
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" || fail "no scalable icon"

# The program the entry runs, started from the prefix with a home of its own.
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -n 1)
[[ -x $prefix/bin/$program ]] || fail "no program $prefix/bin/$program"
[[ -f $prefix/share/korvala/nzsl.db ]] || fail "no shipped dictionary under the prefix"
home=$work/home
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
log=$work/korvala.log
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen \
  KORVALA_TRACE_NAVIGATION=1 KORVALA_RECORDER=stub KORVALA_DAILY_SERVICE=http://127.0.0.1:9 \
  "$prefix/bin/$program" >"$log" 2>&1 &
korvala_pid=$!
for _ in $(seq 1 300); do
  grep -q '^korvala: ready' "$log" && break
  kill -0 "$korvala_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^korvala: ready' "$log" || { cat "$log" >&2; fail "korvala did not start from the prefix"; }
grep -qx "korvala: resources in $prefix/share/korvala" "$log" ||
  { cat "$log" >&2; fail "korvala did not take its resources from $prefix/share/korvala"; }
if grep -q 'could not be opened' "$log"; then cat "$log" >&2; fail "korvala could not open its dictionary"; fi
echo "installed-prefix: $prefix passes"
