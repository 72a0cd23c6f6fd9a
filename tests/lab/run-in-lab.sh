#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a lab of its own, runs a test program inside its client namespace, and tears the lab
# down again however the program ends.
#   run-in-lab.sh PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the lab tests need root to build network namespaces; run the suite as root to include them"
    exit 77
fi
for tool in ip nft traceroute; do
    command -v "$tool" >/dev/null || { echo "the lab needs $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

routers=${LAB_ROUTERS:-4}
prefix="vt$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
fetched=$(mktemp -d)
cleanup() { "$here/lab.sh" down "$prefix" || true; rm -rf "$fetched"; }
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# GNU inetutils' traceroute, fetched here because the lab has no way out: unpacked, never
# installed, since installing it can change which traceroute the system runs. The tests that
# need it are skipped when it cannot be had.
inetutils=${INETUTILS_TRACEROUTE:-}
if [ -z "$inetutils" ] &&
    (cd "$fetched" && timeout 120 apt-get download -q inetutils-traceroute &&
        dpkg-deb -x inetutils-traceroute_*.deb root) >"$fetched/fetch.log" 2>&1; then
    inetutils=$fetched/root/usr/bin/inetutils-traceroute
fi

"$here/lab.sh" up "$prefix" "$routers"
status=0
LAB_PREFIX=$prefix LAB_SCRIPT="$here/lab.sh" LAB_ROUTERS=$routers QT_QPA_PLATFORM=offscreen \
    INETUTILS_TRACEROUTE=$inetutils \
    "$here/lab.sh" exec "$prefix" "$@" || status=$?
exit "$status"
