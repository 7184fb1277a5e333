#!/usr/bin/env bash
# Installs the build into temporary prefixes (a plain one, one with a space, one with systemd's
# specifier and variable characters, and /usr under a DESTDIR as a package does) and checks the
# systemd user unit: where it lands, that it starts the program installed there in headless mode
# and restarts it after a failure, that it is written only there, and (where systemd-analyze
# exists) that systemd accepts it and finds the program.
# Usage: service_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# An older build wrote the unit into the build tree; the install must not.
rm -f "$build/app/ostinel.service"

for prefix in "$tmp/usr" "$tmp/my tools" "$tmp/50%h \$HOME"; do
  cmake --install "$build" --prefix "$prefix" >/dev/null
  unit=$prefix/share/systemd/user/ostinel.service
  [ -f "$unit" ] || { echo "not installed: $unit"; exit 1; }
  # The path quoted, with systemd's % doubled ($ stays: the command is never expanded).
  quoted=${prefix//%/%%}
  grep -qxF "ExecStart=\"$quoted/bin/ostinel\" --listen" "$unit" ||
    { echo "ExecStart does not start the program installed in $prefix:"; grep ExecStart "$unit"; exit 1; }
  grep -qx "Restart=on-failure" "$unit" || { echo "no Restart=on-failure"; exit 1; }
  grep -qx "WantedBy=default.target" "$unit" || { echo "not wanted by the user's default target"; exit 1; }
  if command -v systemd-analyze >/dev/null; then
    # Without --user: there may be no user manager; the file's own checks are the same. Verify
    # fails when ExecStart names a program that is not there.
    systemd-analyze verify "$unit"
  else
    echo "systemd-analyze not found: unit not verified"
  fi
done
# Prefix /usr is a package's: the unit goes where packages put user units.
DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
unit=$tmp/root/usr/lib/systemd/user/ostinel.service
[ -f "$unit" ] || { echo "not installed for prefix /usr: $unit"; exit 1; }
grep -qxF 'ExecStart="/usr/bin/ostinel" --listen' "$unit" ||
  { echo "ExecStart does not start /usr/bin/ostinel:"; grep ExecStart "$unit"; exit 1; }
[ ! -e "$tmp/root/usr/share/systemd" ] || { echo "prefix /usr also wrote share/systemd"; exit 1; }
[ ! -e "$build/app/ostinel.service" ] || { echo "the install wrote the unit into the build tree"; exit 1; }
echo "unit installed and valid"
