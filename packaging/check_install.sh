#!/bin/bash
# Installs the build into a scratch root (DESTDIR) and checks what a user gets:
# the PPD passes cupstestppd against the installed filters, the filters are
# root's and not writable by others, the workspace and state files belong to
# the filter user; the installed uninstall program removes it all without the
# build directory and leaves no empty directory of the driver.
# Usage: check_install.sh BUILD_DIR INSTALL_DIR FILTER_DIR PPD_DIR MIME_DIR DRV_DIR
set -euo pipefail
build=$1 tree=$2 filters=$3 ppds=$4 mime=$5 drv=$6
stage=$(mktemp -d)
manifest=$build/install_manifest.txt
saved=""
if [ -f "$manifest" ]; then saved=$(mktemp); cp "$manifest" "$saved"; fi
cleanup() {
  rm -rf "$stage"
  if [ -n "$saved" ]; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
mode() { stat -c '%a %U' "$1"; }

DESTDIR=$stage cmake --install "$build" >/dev/null
cupstestppd -R "$stage" "$stage$ppds/vornlaser.ppd" || fail "cupstestppd on the installed PPD"
for f in ripstage codestage sendstage; do
  [ "$(mode "$stage$filters/$f")" = "755 $(id -un)" ] || fail "$filters/$f is $(mode "$stage$filters/$f")"
done
for f in vornlaser.types vornlaser.convs; do [ -f "$stage$mime/$f" ] || fail "missing $mime/$f"; done
[ -f "$stage$drv/vornlaser.drv" ] || fail "missing $drv/vornlaser.drv"
# The message catalogs that the .drv names on its #po lines lie beside it.
for f in $(sed -n 's/^#po [^ ]* "\(.*\)".*/\1/p' "$stage$drv/vornlaser.drv"); do
  [ -f "$stage$drv/$f" ] || fail "missing $drv/$f"
done
[ -x "$stage${tree}ravlen_cancel_job" ] || fail "missing ${tree}ravlen_cancel_job"
ls "$stage${tree}WaterMark/"*.bmp >/dev/null || fail "no watermark images in ${tree}WaterMark"
owner=$(id -un)
[ "$(id -u)" -eq 0 ] && owner=lp
[ "$(mode "$stage${tree}tmp/printfiles")" = "700 $owner" ] || fail "workspace is $(mode "$stage${tree}tmp/printfiles")"
[ "$(mode "$stage${tree}tmp")" = "755 $(id -un)" ] || fail "${tree}tmp is $(mode "$stage${tree}tmp")"
for f in PrinterState_ravlen duplexFlagInfo_ravlen ravlen_print_log; do
  [ "$(mode "$stage$tree$f")" = "644 $owner" ] || fail "$tree$f is $(mode "$stage$tree$f")"
done
# A second install keeps what the state files and the print log hold.
echo "entry" > "$stage${tree}ravlen_print_log"
DESTDIR=$stage cmake --install "$build" >/dev/null
[ "$(cat "$stage${tree}ravlen_print_log")" = "entry" ] || fail "reinstall emptied the print log"
# The installed uninstall program names no file of the build directory and
# leaves only the print log; with --purge nothing of the install tree is left.
uninstall=$stage${tree}vornlaser-uninstall
[ -x "$uninstall" ] || fail "missing ${tree}vornlaser-uninstall"
! grep -q "$build" "$uninstall" || fail "the uninstall program needs the build directory"
DESTDIR=$stage "$uninstall" >/dev/null
left=$(find "$stage" -type f)
[ "$left" = "$stage${tree}ravlen_print_log" ] || fail "left after uninstall: $left"
for d in "$stage$ppds" "$stage${tree}tmp" "$stage${tree}WaterMark"; do [ ! -e "$d" ] || fail "left after uninstall: $d"; done
DESTDIR=$stage cmake --install "$build" >/dev/null
DESTDIR=$stage "$uninstall" --purge >/dev/null
[ ! -e "$stage$tree" ] || fail "left after uninstall --purge: $(find "$stage$tree")"
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "left after uninstall --purge: $left"
echo "install layout OK"
