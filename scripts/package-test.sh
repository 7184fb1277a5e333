#!/usr/bin/env bash
# Builds the two Debian packages (scripts/package.sh) and checks them with lintian (an error or a
# warning fails). The headless one, ostinel: its dependencies, on this system and on a bare Debian
# one (apt reading a status file of only the essential and required packages), hold no Qt GUI and
# no display stack, and its binaries need no such library. It is installed alone and run (--version,
# --test on a WAV and an MP3, --list-devices against a private sound server, the window's modes
# saying where the window comes from), its man page is checked against --help and its user unit
# with systemd-analyze. Then ostinel-window goes on top (the snapshot of the installed window) and
# comes off again, then ostinel; nothing of either is left.
# Runs as root on a machine where neither is installed; both are removed again at exit.
# Usage: package-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

for name in ostinel ostinel-window; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "ok installed"; then
    echo "package-test.sh: $name is installed already; this test installs and removes its own" >&2
    exit 1
  fi
done

tmp=$(mktemp -d)
pids=()
installed=0
source scripts/lib/private-pulse.sh
finish() {
  stop_started
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ostinel ostinel-window >/dev/null || true
  fi
}
trap finish EXIT
fail() {
  echo "package-test.sh: $*" >&2
  exit 1
}

mapfile -t debs < <(bash scripts/package.sh)
[ "${#debs[@]}" = 2 ] || fail "package.sh made ${#debs[@]} packages, not 2: ${debs[*]}"
deb=${debs[0]}
window_deb=${debs[1]}
build=$root/build/package
for d in "${debs[@]}"; do
  echo "package: $d ($(du -k "$d" | cut -f1) KiB)"
  dpkg-deb -f "$d" Package Version Depends Recommends Suggests
done

# lintian prints every tag; errors and warnings fail, the rest is for reading.
lintian --fail-on error,warning --display-info "${debs[@]}" || fail "lintian found errors or warnings"

# What a display stack is made of: Qt's GUI, widgets and platforms, X servers, Wayland, OpenGL and
# its drivers, keyboard maps for a display. (The X11 client libraries libX11 and libxcb are not:
# Debian's libpulse0 and FFmpeg link them, for finding the sound server and for video decoding.)
display_packages='^(libqt6(gui|widgets|opengl|xcbqpa|waylandclient|eglfs)|qt6-(wayland|qpa)|xserver-|xwayland|libwayland-|libgl1|libegl|libgles|libglx|libopengl|libglvnd|mesa-|libgl1-mesa|libglapi|libgbm|libxkbcommon|libinput|libdecor)'
display_libraries='^(libQt6(Gui|Widgets|OpenGL|XcbQpa|WaylandClient)|libwayland-|libGL|libEGL|libGLX|libGLES|libOpenGL|libgbm|libxkbcommon|libdecor)'
dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | grep -E "$display_packages" &&
  fail "ostinel depends on a display package"
dpkg-deb -f "$window_deb" Depends | grep -q "ostinel (= " || fail "ostinel-window does not depend on ostinel"
# On a bare Debian system, as a booth box installs it (no recommended packages).
python3 scripts/lib/bare-status.py > "$tmp/bare-status"
apt-get -s --no-install-recommends -o Dir::State::status="$tmp/bare-status" install "$deb" > "$tmp/bare-install" ||
  { cat "$tmp/bare-install"; fail "ostinel can't be installed on a bare system"; }
sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$tmp/bare-install" | sort > "$tmp/bare-packages"
grep -qx ostinel "$tmp/bare-packages" || { cat "$tmp/bare-install"; fail "apt would not install ostinel"; }
grep -E "$display_packages" "$tmp/bare-packages" && fail "ostinel brings a display stack onto a bare system"
apt-get -s --no-install-recommends -o Dir::State::status="$tmp/bare-status" install "${debs[@]}" |
  grep -c "^Inst" > "$tmp/bare-both"
echo "on a bare system: ostinel brings $(wc -l < "$tmp/bare-packages") packages, with ostinel-window $(cat "$tmp/bare-both")"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
dpkg -L ostinel | sort > "$tmp/files"
dpkg-query -W -f='${Status}' ostinel-window 2>/dev/null | grep -q "ok installed" && fail "ostinel brought ostinel-window"
# The libraries its binaries need, and what those need in turn.
while read -r path; do
  [ -f "$path" ] && file -b "$path" | grep -q '^ELF' || continue
  readelf -d "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -E "$display_libraries" &&
    fail "$path needs a display library"
  ldd "$path" | awk '{print $1}' | grep -E "$display_libraries" && fail "$path loads a display library"
  echo "needs no display library: $path"
done < "$tmp/files"
# The installed program alone, away from the build tree.
ostinel=/usr/bin/ostinel
cd /
version=$(sed -n 's/^project(ostinel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$("$ostinel" --version)" = "ostinel $version" ] || fail "--version says \"$("$ostinel" --version)\""

# Plain WAV (read by the program itself) and MP3 (through its FFmpeg module): the demo track's
# second tempo is found.
"$build/tools/demo_track/ostinel_demo_track" "$tmp/demo.wav" >/dev/null
ffmpeg -loglevel error -y -i "$tmp/demo.wav" -b:a 192k "$tmp/demo.mp3"
for f in demo.wav demo.mp3; do
  "$ostinel" --test "$tmp/$f" > "$tmp/$f.log" || fail "--test $f exited with status $?"
  tail -n 1 "$tmp/$f.log" | grep -q "LOCKED *128.00" || { cat "$tmp/$f.log"; fail "--test $f did not lock at 128 BPM"; }
done

# The headless module: the private server's sink monitor is listed.
start_pulse_daemon
"$ostinel" --list-devices > "$tmp/devices" || fail "--list-devices exited with status $?"
grep -q "Monitor of OstinelSink" "$tmp/devices" || { cat "$tmp/devices"; fail "--list-devices misses the private sink"; }

# The man page: installed, and naming exactly the options --help names (FILES and SEE ALSO name
# other programs' options).
[ "$(man -w ostinel)" = /usr/share/man/man1/ostinel.1.gz ] || fail "man -w ostinel: $(man -w ostinel 2>&1)"
options() { grep -oE -- '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u; }
"$ostinel" --listen --help | options > "$tmp/help-options"
LC_ALL=C MANWIDTH=100 man -P cat ostinel 2>/dev/null | sed '/^FILES/,$d' | options > "$tmp/man-options"
diff "$tmp/help-options" "$tmp/man-options" || fail "--help (<) and the man page (>) name different options"
[ "$(wc -l < "$tmp/help-options")" -gt 20 ] || fail "--help names only $(wc -l < "$tmp/help-options") options"

# Without --user: there may be no user manager; the file's own checks are the same.
unit=/usr/lib/systemd/user/ostinel.service
grep -qxF 'ExecStart="/usr/bin/ostinel" --listen' "$unit" || fail "the unit does not start /usr/bin/ostinel"
systemd-analyze verify "$unit"

# Without ostinel-window, the window's modes say where it comes from.
for args in "" "--snapshot $tmp/none.png" "--autostart"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ostinel" $args 2>&1) || status=$?
  [ "$status" = 2 ] && grep -q "not installed (it comes with the package ostinel-window)" <<<"$said" ||
    fail "ostinel $args without ostinel-window: status $status, \"$said\""
done

# The window on top: its snapshot, drawn by the installed program (the window fits 1280x720).
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$window_deb" >/dev/null
dpkg -L ostinel-window | sort > "$tmp/window-files"
shot=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" "$ostinel" --snapshot "$tmp/shot.png" --demo) ||
  fail "--snapshot with ostinel-window exited with status $?"
grep -qE "^snapshot: $tmp/shot.png \(([0-9]+)\.0, ([0-9]+)\.0\)$" <<<"$shot" || fail "--snapshot said \"$shot\""
read -r width height < <(sed -E 's/.*\(([0-9]+)\.0, ([0-9]+)\.0\)$/\1 \2/' <<<"$shot")
[ "$width" -le 1280 ] && [ "$height" -le 720 ] || fail "the window is ${width}x$height, more than 1280x720"
desktop-file-validate /usr/share/applications/app.ostinel.Ostinel.desktop
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ostinel-window >/dev/null
[ "$("$ostinel" --version)" = "ostinel $version" ] || fail "ostinel broke with the removal of ostinel-window"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ostinel >/dev/null
installed=0
# Every path of both packages is gone, but folders that other packages hold too.
while read -r path; do
  [ -e "$path" ] || continue
  if [ -d "$path" ] && [ "$path" != /. ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  [ "$path" = /. ] && continue
  fail "left after removal: $path"
done < <(cat "$tmp/files" "$tmp/window-files")
for left in /usr/lib/*/ostinel /usr/share/ostinel /usr/share/doc/ostinel /usr/share/doc/ostinel-window; do
  [ ! -e "$left" ] || fail "left after removal: $left"
done
echo "packages built, lint-free, the headless one without a display stack, installed, run, removed cleanly"
