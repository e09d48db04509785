#!/bin/bash
# The Debian package's maintainer scripts through a package's life, on a
# scratch /opt in a private mount namespace (the machine's /opt and CUPS are
# never touched; lpstat and invoke-rc.d are stand-ins that record the call):
# install makes the workspace and the state files for lp, an upgrade keeps
# what they hold, CUPS is restarted only when it runs, remove takes the
# workspace and keeps the state, purge leaves no file and no empty directory.
# Usage: check_maintainer_scripts.sh DEBIAN_DIR   (root; exit 77: skipped)
set -euo pipefail
debian=$(cd "$1" && pwd)
if [ -z "${VORN_PRIVATE_OPT:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "skipped: needs root and mount namespaces"
    exit 77
  fi
  exec env VORN_PRIVATE_OPT=1 unshare -m --propagation private "$0" "$@"
fi
mount -t tmpfs vorn-opt /opt

fail() { echo "FAIL: $*"; exit 1; }
mode() { stat -c '%a %U' "$1"; }

stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
cat > "$stubs/lpstat" <<EOF
#!/bin/sh
if [ -e "$stubs/running" ]; then echo "scheduler is running"; else echo "scheduler is not running"; fi
EOF
cat > "$stubs/invoke-rc.d" <<EOF
#!/bin/sh
echo "\$*" >> "$stubs/calls"
EOF
chmod 0755 "$stubs/lpstat" "$stubs/invoke-rc.d"
export PATH=$stubs:$PATH
restarts() { [ -e "$stubs/calls" ] && grep -c '^cups restart$' "$stubs/calls" || echo 0; }

postinst=$debian/printer-driver-vornlaser.postinst
postrm=$debian/printer-driver-vornlaser.postrm
tree=/opt/apps/vorn-vornlaser/bin
state="PrinterState_ravlen duplexFlagInfo_ravlen ravlen_print_log"

# Install (dpkg has unpacked the package's files), CUPS stopped.
mkdir -p "$tree/WaterMark"
sh "$postinst" configure
[ "$(mode "$tree/tmp/printfiles")" = "700 lp" ] || fail "workspace is $(mode "$tree/tmp/printfiles")"
for f in $state; do [ "$(mode "$tree/$f")" = "644 lp" ] || fail "$f is $(mode "$tree/$f")"; done
[ "$(restarts)" = 0 ] || fail "a stopped CUPS was restarted"

# Upgrade, CUPS running: the state files keep what they hold and CUPS restarts once.
for f in $state; do echo "held" > "$tree/$f"; done
touch "$stubs/running"
sh "$postinst" configure 0.1
for f in $state; do [ "$(cat "$tree/$f")" = held ] || fail "the upgrade reset $f"; done
[ "$(restarts)" = 1 ] || fail "CUPS restarted $(restarts) times on upgrade"

# Remove (dpkg has removed the package's files): the workspace goes, the state stays.
rmdir "$tree/WaterMark"
echo "job file" > "$tree/tmp/printfiles/12-page"
sh "$postrm" remove
[ ! -e "$tree/tmp" ] || fail "remove left the workspace"
for f in $state; do [ -f "$tree/$f" ] || fail "remove took $f"; done
[ "$(restarts)" = 2 ] || fail "CUPS not restarted on remove"

# Purge: nothing of the install tree is left.
sh "$postrm" purge
left=$(find /opt -mindepth 1)
[ -z "$left" ] || fail "left after purge: $left"
echo "maintainer scripts OK"
