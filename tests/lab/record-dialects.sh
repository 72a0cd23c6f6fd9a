#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Records the output of the other route tools (GNU inetutils traceroute, BusyBox traceroute,
# iputils tracepath) in a lab of its own, as the fixtures of the dialect tests.
#   record-dialects.sh INETUTILS_TRACEROUTE OUT_DIR
# INETUTILS_TRACEROUTE is the binary unpacked from the inetutils-traceroute package with
# `dpkg-deb -x` (never installed: that could change which traceroute the system runs).
# Needs root, busybox and tracepath (iputils-tracepath).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inetutils=$(readlink -f "$1")
out=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 1; }

# Each tool is reached through a link named traceroute, as a user's PATH would hold it.
bin=$(mktemp -d)
prefix="rd$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
cleanup() { "$here/lab.sh" down "$prefix" || true; rm -rf "$bin"; }
trap cleanup EXIT
mkdir "$bin/inetutils" "$bin/busybox"
ln -s "$inetutils" "$bin/inetutils/traceroute"
ln -s "$(command -v busybox)" "$bin/busybox/traceroute"

# run FILE TOOLDIR ARGS...: one trace in the client namespace, output and errors merged.
run() {
    local file=$1 dir=$2
    shift 2
    "$here/lab.sh" exec "$prefix" env PATH="$dir:/usr/bin:/bin" "$@" </dev/null >"$out/$file" 2>&1 || true
}

# What each tool says when asked `traceroute --version`, the one question all of them answer.
env PATH="$bin/inetutils:/usr/bin:/bin" traceroute --version >"$out/version_inetutils.txt" 2>&1 || true
env PATH="$bin/busybox:/usr/bin:/bin" traceroute --version >"$out/version_busybox.txt" 2>&1 || true
traceroute --version >"$out/version_linux2x.txt" 2>&1 || true
tracepath -V >"$out/version_tracepath.txt" 2>&1 || true

"$here/lab.sh" up "$prefix" 4
i=$bin/inetutils b=$bin/busybox
all() { # the traces recorded in each state of the lab; $1 names the state
    local s=$1
    run "inetutils_lab_v4${s}.txt" "$i" traceroute --resolve-hostnames -m 10 -w 1 target.lab
    run "inetutils_lab_v4_numeric${s}.txt" "$i" traceroute -m 10 -w 1 target.lab
    run "busybox_lab_v4${s}.txt" "$b" traceroute -4 -m 10 -w 1 target.lab
    run "busybox_lab_v4_numeric${s}.txt" "$b" traceroute -4 -n -m 10 -w 1 target.lab
    run "busybox_lab_v6${s}.txt" "$b" traceroute -6 -m 10 -w 1 target.lab
    run "busybox_lab_v6_numeric${s}.txt" "$b" traceroute -6 -n -m 10 -w 1 target.lab
    run "tracepath_lab_v4${s}.txt" /usr/bin tracepath -4 -m 10 target.lab
    run "tracepath_lab_v4_numeric${s}.txt" /usr/bin tracepath -4 -n -m 10 target.lab
    run "tracepath_lab_v6${s}.txt" /usr/bin tracepath -6 -m 10 target.lab
    run "tracepath_lab_v6_numeric${s}.txt" /usr/bin tracepath -6 -n -m 10 target.lab
}
all ""
# inetutils knows no IPv6: it cannot even read the address.
run inetutils_lab_v6_address.txt "$i" traceroute -m 10 -w 1 fd77:0:0:4::2
# tracepath -b prints the name and the address.
run tracepath_lab_v4_both.txt /usr/bin tracepath -4 -b -m 10 target.lab

"$here/lab.sh" silence "$prefix" 2
all "_silent_router"
"$here/lab.sh" speak "$prefix" 2

# A narrower link between r2 and r3: tracepath reports the smaller path MTU on its way.
ip -n "$prefix-r2" link set "${prefix}l2a" mtu 1400
ip -n "$prefix-r3" link set "${prefix}l2b" mtu 1400
run tracepath_lab_v4_pmtu.txt /usr/bin tracepath -4 -m 10 target.lab
run tracepath_lab_v6_pmtu.txt /usr/bin tracepath -6 -m 10 target.lab
