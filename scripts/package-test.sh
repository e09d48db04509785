#!/bin/bash
# The Debian package end to end on this machine, as root: builds the package
# from the committed tree of this checkout (in a scratch copy, as from a clean
# clone), checks it with lintian, installs it with apt while the system's CUPS
# runs, adds a queue with the name that `lpinfo -m` lists (the README's),
# prints the bundled sample to the printer simulator through the system's
# CUPS, checks the pages, the job state and what the job left, then purges
# the package and checks that nothing of it is left.
#
#   sudo scripts/package-test.sh [--sandbox]
#
# --sandbox runs it all in private namespaces, with /usr, /etc, /var and /opt
# seen through overlays on scratch directories, a private /run, loopback
# network and System V IPC: the package, the queue and the scheduler never
# reach the machine, whose CUPS may go on serving (or testing) meanwhile.
#
# The machine is left as it was: the queue is deleted, the package purged,
# and a system cupsd that was not running is stopped again. Packages that the
# build or the install needed (debhelper, lintian, the driver's dependencies)
# stay installed; the script names those it installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-$top/build}
pkg=printer-driver-vornlaser
queue=VornPackageTest
make_and_model="Vorn KR730DN, vornlaser"
socket=/run/cups/cups.sock

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo; echo "== $*"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
cups_runs() { LC_ALL=C lpstat -h "$socket" -r 2>/dev/null | grep -q 'scheduler is running'; }

[ "$(id -u)" -eq 0 ] || fail "run it as root: it installs and purges $pkg"

if [ "${1:-}" = --sandbox ]; then
  layers=$(mktemp -d /tmp/vorn-sandbox-XXXXXX)
  trap 'rm -rf "$layers"' EXIT
  status=0
  unshare --mount --net --ipc --propagation private bash -c '
    set -e
    for dir in /usr /etc /var /opt; do
      mkdir -p "$0/upper$dir" "$0/work$dir"
      mount -t overlay overlay -o "lowerdir=$dir,upperdir=$0/upper$dir,workdir=$0/work$dir" "$dir"
    done
    mount -t tmpfs sandbox-run /run
    mkdir -p /run/lock /run/cups
    ip link set lo up
    exec "$1"' "$layers" "$0" || status=$?
  exit "$status"
fi
! installed "$pkg" || fail "$pkg is installed already; purge it first (apt purge $pkg)"

work=$(mktemp -d /tmp/vorn-package-XXXXXX)
chmod 0755 "$work"
sim_pid="" started_cups=no in_place=no queue_added=no
cleanup() {
  set +e
  [ "$queue_added" = yes ] && lpadmin -h "$socket" -x "$queue"
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ "$in_place" = yes ] && apt-get purge -y -qq "$pkg" >/dev/null
  [ "$started_cups" = yes ] && service cups stop >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step "Build dependencies"
"$top/scripts/install-deps.sh"
before=$(dpkg-query -W -f='${Package}\n' | sort)
for tool in debhelper lintian; do
  installed "$tool" || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$tool"
done

step "Building $pkg from $(git -C "$top" rev-parse --short HEAD)"
mkdir "$work/src"
git -C "$top" archive HEAD | tar -x -C "$work/src"
started=$(date +%s)
(cd "$work/src" && dpkg-buildpackage -us -uc -b) > "$work/build.log" 2>&1 || { tail -40 "$work/build.log"; fail "dpkg-buildpackage"; }
echo "package build time: $(( $(date +%s) - started )) s (dpkg-buildpackage -us -uc -b, $(nproc) cores)"
debs=("$work/${pkg}"_*.deb)
deb=${debs[0]}
echo "built $(basename "$deb")"
lintian --fail-on error,warning "$deb" || fail "lintian"

step "Printer simulator"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target printer_sim >/dev/null
mkfifo "$work/sim.port"
"$build/tools/printer_sim/printer_sim" --out "$work/printer" --connections 0 > "$work/sim.port" 2>"$work/sim.err" &
sim_pid=$!
read -r word port < "$work/sim.port" || true
[ "${word:-}" = PORT ] || fail "the simulator did not start: $(cat "$work/sim.err")"
echo "listening on 127.0.0.1:$port"

step "System CUPS"
if ! cups_runs; then
  service cups start
  started_cups=yes
  for _ in $(seq 60); do cups_runs && break; sleep 0.5; done
  cups_runs || fail "the system's cupsd does not start"
fi
lpstat -h "$socket" -r

step "Installing $(basename "$deb")"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")")
in_place=yes
# The package restarts CUPS through invoke-rc.d; where policy-rc.d forbids
# maintainer scripts to touch services (as in many containers), that is the
# administrator's job.
if invoke-rc.d --query cups restart >/dev/null 2>&1; [ $? -eq 101 ]; then
  echo "policy-rc.d forbids service actions of packages here: restarting CUPS as its administrator"
  service cups restart
fi
tree=/opt/apps/vorn-vornlaser/bin/
[ "$(stat -c '%a %U' "${tree}tmp/printfiles")" = "700 lp" ] || fail "workspace is $(stat -c '%a %U' "${tree}tmp/printfiles")"
for f in PrinterState_ravlen duplexFlagInfo_ravlen ravlen_print_log; do
  [ "$(stat -c '%a %U' "$tree$f")" = "644 lp" ] || fail "$tree$f is $(stat -c '%a %U' "$tree$f")"
done
newly=$(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | sort) | grep -vx "$pkg" || true)
echo "installed with it: ${newly:-nothing else}"

step "Queue by the name lpinfo -m lists"
for _ in $(seq 60); do cups_runs && break; sleep 0.5; done
model=$(lpinfo -h "$socket" -m | awk -v mm="$make_and_model" 'substr($0, index($0, " ") + 1) == mm { print $1 }')
[ -n "$model" ] || fail "lpinfo -m does not list \"$make_and_model\""
echo "lpinfo -m: $model $make_and_model"
grep -q -- "-m $model" "$top/README.md" || fail "the README's queue commands do not use $model"
lpadmin -h "$socket" -p "$queue" -E -v "socket://127.0.0.1:$port/?snmp=false&contimeout=10&waiteof=false" \
  -m "$model" -o printer-error-policy=abort-job
queue_added=yes

step "Printing samples/sample.pdf"
request=$(lp -h "$socket" -d "$queue" "$top/samples/sample.pdf")
echo "$request"
job=$(echo "$request" | sed -n "s/.*$queue-\([0-9]*\).*/\1/p")
[ -n "$job" ] || fail "lp: $request"
for _ in $(seq 360); do
  [ -z "$(lpstat -h "$socket" -W not-completed -o "$queue")" ] && break
  sleep 0.5
done
[ -z "$(lpstat -h "$socket" -W not-completed -o "$queue")" ] || fail "job $job did not end"
cat > "$work/job.test" <<'EOF'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri job-uri $uri
  ATTR keyword requested-attributes job-state
  STATUS successful-ok
  DISPLAY job-state
}
EOF
state=$(ipptool -c "ipp://localhost/jobs/$job" "$work/job.test" | tail -1)
echo "job $job: $state"
[ "$state" = completed ] || fail "job $job is $state"

# The sample has three pages; each arrives decoded and bears ink.
pages=("$work"/printer/page-???.pbm)
[ "${#pages[@]}" -eq 3 ] || fail "the printer received ${#pages[@]} pages, not 3"
for page in "${pages[@]}"; do
  black=$(pgmhist -machine "$page" | awk '$1 == 0 { print $2 }')
  echo "$(basename "$page"): $(pnmfile "$page" | cut -d: -f2-), $black black pixels"
  [ "${black:-0}" -gt 1000 ] || fail "$(basename "$page") is blank"
done
grep -qx "任务编号：$job" "${tree}ravlen_print_log" || fail "no print log entry for job $job"
[ -z "$(ls -A "${tree}tmp/printfiles")" ] || fail "job files left in the workspace: $(ls "${tree}tmp/printfiles")"
key=$(printf '0x%08x' "$job")
if ipcs -s | awk -v k="$key" '$1 == k { found = 1 } END { exit !found }' ||
   ipcs -m | awk -v k="$key" '$1 == k { found = 1 } END { exit !found }'; then
  fail "job $job left its job channel (IPC key $key)"
fi

step "Reinstalling (as an upgrade does): the print log and the state stay"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "./$(basename "$deb")") >/dev/null
grep -qx "任务编号：$job" "${tree}ravlen_print_log" || fail "the reinstall emptied the print log"
[ "$(stat -c '%a %U' "${tree}tmp/printfiles")" = "700 lp" ] || fail "workspace is $(stat -c '%a %U' "${tree}tmp/printfiles")"
echo "print log entry of job $job kept"

step "Purging $pkg"
lpadmin -h "$socket" -x "$queue"
queue_added=no
files=$(dpkg-query -L "$pkg")
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$pkg"
in_place=no
left=""
while read -r path; do
  [ -e "$path" ] && [ ! -d "$path" ] && left="$left $path"
done <<< "$files"
for dir in /opt/apps/vorn-vornlaser /usr/share/vornlaser; do [ -e "$dir" ] && left="$left $dir"; done
[ -z "$left" ] || fail "left after purge:$left"
for _ in $(seq 60); do cups_runs && break; sleep 0.5; done
! lpinfo -h "$socket" -m | grep -q vornlaser || fail "lpinfo -m still lists the driver"

echo
echo "package test OK: built, installed, printed 3 pages through the system's CUPS, purged clean"
