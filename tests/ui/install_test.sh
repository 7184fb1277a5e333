#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a Linux desktop needs: the program,
# its fonts, a valid desktop entry, valid AppStream metainfo and an icon under one application id;
# and that the installed program finds its fonts there (its snapshot equals the build tree's).
# Usage: install_test.sh BUILD_DIR BUILT_PROGRAM
set -euo pipefail
build=$1
built=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" >/dev/null

id=app.ostinel.Ostinel
for f in bin/ostinel share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg \
         share/ostinel/fonts/Fraunces.ttf share/ostinel/fonts/Inter.ttf share/ostinel/fonts/JetBrainsMono.ttf; do
  [ -f "$tmp/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done
desktop-file-validate "$tmp/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$tmp/usr/share/metainfo/$id.metainfo.xml" >/dev/null
grep -q "^Icon=$id$" "$tmp/usr/share/applications/$id.desktop"
grep -q "<id>$id</id>" "$tmp/usr/share/metainfo/$id.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$tmp/usr/share/metainfo/$id.metainfo.xml"

mkdir "$tmp/config"
snap() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$tmp/config" "$1" --snapshot "$2" >/dev/null; }
snap "$tmp/usr/bin/ostinel" "$tmp/installed.png"
snap "$built" "$tmp/built.png"
cmp -s "$tmp/installed.png" "$tmp/built.png" || { echo "the installed program draws differently (fonts not found?)"; exit 1; }
echo "installed and valid: $id"

# The installed program finds its FFmpeg module too: a compressed file reads as in the build tree.
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=4" -c:a libmp3lame "$tmp/tone.mp3"
"$tmp/usr/bin/ostinel" --test "$tmp/tone.mp3" >"$tmp/installed.log"
"$built" --test "$tmp/tone.mp3" >"$tmp/built.log"
[ -s "$tmp/installed.log" ] && cmp -s "$tmp/installed.log" "$tmp/built.log" ||
  { echo "the installed program reads compressed files differently (decoder module not found?)"; exit 1; }
echo "installed modules found"

# The picture of a run and the headless mode come from their modules in the installed tree too.
"$tmp/usr/bin/ostinel" --test "$tmp/tone.mp3" --plot "$tmp/installed-plot.png" >/dev/null
"$built" --test "$tmp/tone.mp3" --plot "$tmp/built-plot.png" >/dev/null
cmp -s "$tmp/installed-plot.png" "$tmp/built-plot.png" || { echo "the installed program draws its plot differently"; exit 1; }
no_server() { PULSE_SERVER=unix:/nonexistent/ostinel-install-test "$tmp/usr/bin/ostinel" --list-devices 2>&1; }
status=0; said=$(no_server) || status=$?
[ "$status" = 1 ] && grep -q "no sound server answers" <<<"$said" ||
  { echo "the installed headless mode did not run (status $status): $said"; exit 1; }
# Without its module the mode says which file is missing and stops.
module=$(find "$tmp/usr" -name ostinel-listen.so)
[ -n "$module" ] || { echo "not installed: ostinel-listen.so"; exit 1; }
rm "$module"
status=0; said=$(no_server) || status=$?
[ "$status" = 2 ] && grep -q "can't load the program's module ostinel-listen.so" <<<"$said" ||
  { echo "a missing module was not named (status $status): $said"; exit 1; }
echo "installed plot and headless modules found"

# The headless package's part alone: no window, no fonts, no desktop entry; the window's modes say
# where the window comes from, and the rest runs.
cmake --install "$build" --prefix "$tmp/headless" --component headless >/dev/null
[ -z "$(find "$tmp/headless" -name ostinel-window.so -o -name '*.ttf' -o -name '*.desktop')" ] ||
  { echo "the headless part holds the window's files"; exit 1; }
[ -n "$(find "$tmp/headless" -name ostinel-listen.so)" ] || { echo "the headless part has no ostinel-listen.so"; exit 1; }
for args in "" "--snapshot $tmp/none.png" "--test $tmp/tone.mp3 --plot $tmp/none.png"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/headless/bin/ostinel" $args 2>&1) || status=$?
  [ "$status" = 2 ] && grep -q "not installed (it comes with the package ostinel-window)" <<<"$said" ||
    { echo "ostinel $args without the window: status $status: $said"; exit 1; }
done
"$tmp/headless/bin/ostinel" --test "$tmp/tone.mp3" >"$tmp/headless.log"
cmp -s "$tmp/headless.log" "$tmp/built.log" || { echo "the headless part reads compressed files differently"; exit 1; }
echo "headless part installs and runs without the window"
