#!/usr/bin/env bash
# scripts/setup against stand-ins for dpkg-query, apt-get, service and id: a
# daemon that the installation starts is stopped again, one that ran before
# is left running, and a run that installs nothing touches no service.
set -euo pipefail
setup="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/running"

# dpkg-query: every package is installed except those listed in $work/missing.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
pkg="${!#}"
if grep -qx "$pkg" "$STUB_WORK/missing" 2>/dev/null; then exit 1; fi
printf 'install ok installed'
STUB
# apt-get install: installs, and (as Debian does) starts snmpd.
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STUB_WORK/calls"
if [ "$1" = install ]; then : >"$STUB_WORK/missing"; touch "$STUB_WORK/running/snmpd"; fi
STUB
# service NAME status|stop|start, with the running daemons as files.
cat >"$work/bin/service" <<'STUB'
#!/usr/bin/env bash
echo "service $*" >>"$STUB_WORK/calls"
case "$2" in
  status) [ -e "$STUB_WORK/running/$1" ] ;;
  stop) rm -f "$STUB_WORK/running/$1" ;;
  start) touch "$STUB_WORK/running/$1" ;;
esac
STUB
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/"*
export STUB_WORK="$work" PATH="$work/bin:$PATH"

fail() { echo "FAIL: $*" >&2; cat "$work/calls" >&2 2>/dev/null || true; exit 1; }

# The machine prints through its own cups; snmpd is missing.
touch "$work/running/cups"
echo snmpd >"$work/missing"
"$setup" >/dev/null
[ -e "$work/running/cups" ] || fail "the cups that ran before the installation was stopped"
[ ! -e "$work/running/snmpd" ] || fail "the snmpd that the installation started still runs"
grep -qx "apt-get install -y -qq --no-install-recommends snmpd" "$work/calls" || fail "snmpd not installed"

# Everything installed: a second run touches no service at all.
: >"$work/calls"
"$setup" >/dev/null
[ -e "$work/running/cups" ] || fail "the second run stopped cups"
if grep -q "^service .* stop" "$work/calls"; then fail "the second run stopped a service"; fi
echo "ok"
