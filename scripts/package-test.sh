#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), checks it with lintian (an error fails), installs
# it with apt, runs the installed program (--version, --test on a WAV and an MP3, --list-devices
# against a private sound server), checks its man page against --help and its user unit with
# systemd-analyze, then removes it and checks that nothing of it is left.
# Runs as root on a machine where ostinel is not installed; the package is removed again at exit.
# Usage: package-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if dpkg-query -W -f='${Status}' ostinel 2>/dev/null | grep -q "ok installed"; then
  echo "package-test.sh: ostinel is installed already; this test installs and removes its own" >&2
  exit 1
fi

tmp=$(mktemp -d)
pids=()
installed=0
source scripts/lib/private-pulse.sh
finish() {
  stop_started
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ostinel >/dev/null || true
  fi
}
trap finish EXIT
fail() {
  echo "package-test.sh: $*" >&2
  exit 1
}

deb=$(bash scripts/package.sh)
build=$root/build/package
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb -f "$deb" Version Depends Recommends

# lintian prints every tag; errors fail, the rest is for reading.
lintian --fail-on error --display-info "$deb" || fail "lintian found errors"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
dpkg -L ostinel | sort > "$tmp/files"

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

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ostinel >/dev/null
installed=0
# Every path of the package is gone, but folders that other packages hold too.
while read -r path; do
  [ -e "$path" ] || continue
  if [ -d "$path" ] && [ "$path" != /. ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
  [ "$path" = /. ] && continue
  fail "left after removal: $path"
done < "$tmp/files"
for left in /usr/lib/*/ostinel /usr/share/ostinel /usr/share/doc/ostinel; do
  [ ! -e "$left" ] || fail "left after removal: $left"
done
echo "package built, lint-free of errors, installed, run, removed cleanly"
