#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the systemd user unit: where it lands, that
# it starts the program installed there in headless mode and restarts it after a failure, and
# (where systemd-analyze exists) that systemd accepts it.
# Usage: service_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" >/dev/null

unit=$tmp/usr/share/systemd/user/ostinel.service
[ -f "$unit" ] || { echo "not installed: share/systemd/user/ostinel.service"; exit 1; }
grep -qx "ExecStart=$tmp/usr/bin/ostinel --listen" "$unit" || { echo "ExecStart does not start the installed program:"; grep ExecStart "$unit"; exit 1; }
grep -qx "Restart=on-failure" "$unit" || { echo "no Restart=on-failure"; exit 1; }
grep -qx "WantedBy=default.target" "$unit" || { echo "not wanted by the user's default target"; exit 1; }
if command -v systemd-analyze >/dev/null; then
  # Without --user: there may be no user manager; the file's own checks are the same.
  systemd-analyze verify "$unit"
else
  echo "systemd-analyze not found: unit not verified"
fi
echo "unit installed and valid"
