#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A chain of network namespaces for tracing real routes without touching any real network:
#
#   client -- r1 -- r2 -- ... -- rN -- target
#
# Link k joins node k and node k+1 (the client is node 0, the target node N+1) and carries
# 10.77.k.0/24 and fd77:0:0:k::/64; the left end is .1 / ::1, the right end .2 / ::2.
# The client namespace has a hosts file naming every router and the target, and an empty
# resolver configuration, so nothing is looked up outside the lab.
#
#   lab.sh up PREFIX [ROUTERS]      build the lab (4 routers unless told)
#   lab.sh down PREFIX              remove exactly what `up` made for PREFIX
#   lab.sh silence PREFIX K         router K stops sending time-exceeded
#   lab.sh speak PREFIX K           router K sends them again, with no rate limit
#   lab.sh thin PREFIX K            router K drops exactly every third time-exceeded it sends
#   lab.sh thintarget PREFIX        the target drops exactly every fourth reply it sends back
#                                   (undone by reachable)
#   lab.sh ratelimit PREFIX K       router K limits its ICMP errors as Linux does by default
#                                   (net.ipv4.icmp_ratelimit=1000, about one a second to a host)
#   lab.sh fork PREFIX              a second router beside r2, between r1 and r3: r1 spreads
#                                   the probes beyond it over both (multipath, by port)
#   lab.sh unfork PREFIX            removes that router; r1 routes through r2 alone again
#   lab.sh dropforward PREFIX K     router K drops exactly one in five of the packets it
#                                   forwards, both ways (undone by speak)
#   lab.sh detour PREFIX            r1 sends everything beyond r3 through two other routers,
#                                   d1 and d2, to r4 (10.77.96.0/24, .95, .94): the route
#                                   changes at hops 2 and 3, as long as before
#   lab.sh undetour PREFIX          removes them; r1 routes through r2 again
#   lab.sh unreachable PREFIX       the target drops everything it receives
#   lab.sh dropudp PREFIX           the target drops UDP (ICMP echo and TCP still reach it)
#   lab.sh reachable PREFIX         the target answers again
#   lab.sh mutedns PREFIX           the client asks a name server that never answers (the
#                                   target's address, where port 53 is dropped) for every name
#                                   its hosts file lacks; the routers leave the hosts file, as
#                                   routers often have no name
#   lab.sh filesdns PREFIX          names come from the hosts file alone again, routers too
#   lab.sh exec PREFIX CMD...       run CMD in the client namespace
#
# Needs root, ip (iproute2), nft (nftables) and traceroute.
set -euo pipefail

cmd=${1:-}
prefix=${2:-}
[ -n "$cmd" ] && [ -n "$prefix" ] || {
    echo "usage: $0 up|down|silence|unreachable|exec PREFIX ..." >&2
    exit 2
}
case "$prefix" in
    *[!a-z0-9]* | ?????????*) echo "PREFIX: up to 8 lower-case letters and digits" >&2; exit 2 ;;
esac

ns() { echo "${prefix}-$1"; }
state_file="/run/${prefix}.lab"

node_name() { # node index -> namespace suffix
    local k=$1 n=$2
    if [ "$k" -eq 0 ]; then echo c; elif [ "$k" -eq $((n + 1)) ]; then echo t; else echo "r$k"; fi
}

up() {
    local n=${1:-4}
    [ ! -e "$state_file" ] || { echo "lab $prefix exists already" >&2; exit 1; }
    echo "$n" > "$state_file"
    local k
    for k in $(seq 0 $((n + 1))); do
        local name
        name=$(ns "$(node_name "$k" "$n")")
        ip netns add "$name"
        ip -n "$name" link set lo up
        ip netns exec "$name" sysctl -q -w net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1 \
            net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0 \
            net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
    done
    for k in $(seq 0 "$n"); do
        local left right
        left=$(ns "$(node_name "$k" "$n")")
        right=$(ns "$(node_name $((k + 1)) "$n")")
        ip link add "${prefix}l${k}a" netns "$left" type veth peer name "${prefix}l${k}b" netns "$right"
        ip -n "$left" addr add "10.77.$k.1/24" dev "${prefix}l${k}a"
        ip -n "$right" addr add "10.77.$k.2/24" dev "${prefix}l${k}b"
        ip -n "$left" addr add "fd77:0:0:$k::1/64" dev "${prefix}l${k}a" nodad
        ip -n "$right" addr add "fd77:0:0:$k::2/64" dev "${prefix}l${k}b" nodad
        ip -n "$left" link set "${prefix}l${k}a" up
        ip -n "$right" link set "${prefix}l${k}b" up
    done
    # Node k reaches links beyond its right side through node k+1 and links before its left
    # side through node k-1.
    for k in $(seq 0 $((n + 1))); do
        local name j
        name=$(ns "$(node_name "$k" "$n")")
        for j in $(seq 0 "$n"); do
            if [ "$j" -gt "$k" ]; then
                ip -n "$name" route add "10.77.$j.0/24" via "10.77.$k.2"
                ip -6 -n "$name" route add "fd77:0:0:$j::/64" via "fd77:0:0:$k::2"
            elif [ "$j" -lt $((k - 1)) ]; then
                ip -n "$name" route add "10.77.$j.0/24" via "10.77.$((k - 1)).1"
                ip -6 -n "$name" route add "fd77:0:0:$j::/64" via "fd77:0:0:$((k - 1))::1"
            fi
        done
    done
    # Names the client sees: each router by the address facing the client.
    # 10.77.99.0/24 and fd77:99::/64 lie beyond the target, which has no route to them: a trace
    # there ends with the target saying the network is unreachable (!N).
    for k in $(seq 0 "$n"); do
        name=$(ns "$(node_name "$k" "$n")")
        ip -n "$name" route add 10.77.99.0/24 via "10.77.$k.2"
        ip -6 -n "$name" route add fd77:99::/64 via "fd77:0:0:$k::2"
    done
    local etc="/etc/netns/$(ns c)"
    mkdir -p "$etc"
    : > "$etc/resolv.conf"
    {
        echo "127.0.0.1 localhost"
        echo "::1 localhost ip6-localhost"
        for k in $(seq 1 "$n"); do
            echo "10.77.$((k - 1)).2 r$k.lab"
            echo "fd77:0:0:$((k - 1))::2 r$k.lab"
        done
        echo "10.77.$n.2 target.lab"
        echo "fd77:0:0:$n::2 target.lab"
        echo "10.77.$n.2 target4.lab"
        echo "fd77:0:0:$n::2 target6.lab"
    } > "$etc/hosts"
    # Resolve names from files only; the host's own switch may ask other services.
    echo "hosts: files" > "$etc/nsswitch.conf"
    # Let every node learn its neighbours now: a first trace would otherwise lose probes
    # while neighbour discovery is still under way.
    local family
    for family in -4 -6; do
        ip netns exec "$(ns c)" traceroute "$family" -n -q 1 -w 1 -m $((n + 1)) target.lab \
            >/dev/null 2>&1 || true
    done
}

down() {
    local n
    n=$(cat "$state_file" 2>/dev/null || echo "")
    local name
    for name in $(ip netns list | awk '{print $1}'); do
        case "$name" in
            "${prefix}-c" | "${prefix}-t" | "${prefix}-m" | "${prefix}"-r[0-9]* | "${prefix}"-d[0-9]*) ip netns del "$name" ;;
        esac
    done
    rm -rf "/etc/netns/$(ns c)"
    rmdir /etc/netns 2>/dev/null || true
    rm -f "$state_file"
    : "$n"
}

# A table of our own in a node's namespace, so that undoing it removes only what we added.
add_filter() {
    local node=$1 rules=$2
    printf 'table inet lab_filter {\n%s\n}\n' "$rules" | ip netns exec "$(ns "$node")" nft -f -
}

drop_filter() {
    ip netns exec "$(ns "$1")" nft delete table inet lab_filter 2>/dev/null || true
}

silence() {
    add_filter "r$1" '    chain out {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded drop
        icmpv6 type time-exceeded drop
    }'
}

# The lab's nodes send ICMP errors without limit (set in up); a real router limits them.
ratelimit() {
    ip netns exec "$(ns "r$1")" sysctl -q -w net.ipv4.icmp_ratelimit="$2" net.ipv6.icmp.ratelimit="$2"
}

thin() {
    add_filter "r$1" '    chain out {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded numgen inc mod 3 == 0 drop
        icmpv6 type time-exceeded numgen inc mod 3 == 0 drop
    }'
}

# Every fourth packet the target sends, counted over both families; neighbour discovery is
# not a reply, and is left alone.
thintarget() {
    add_filter t '    chain out {
        type filter hook output priority 0; policy accept;
        icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } accept
        numgen inc mod 4 == 0 drop
    }'
}

# A namespace that forwards IPv4, with these further sysctl settings.
add_router() {
    local name=$1
    shift
    ip netns add "$name"
    ip -n "$name" link set lo up
    ip netns exec "$name" sysctl -q -w net.ipv4.ip_forward=1 "$@"
}

# Router m joins r1 (10.77.98.0/24, fd77:98::/64) and r3 (10.77.97.0/24), r1 routes everything
# beyond r2 over r2 and m alike, hashing each probe's ports: one hop, two routers answering.
fork() {
    local n
    n=$(cat "$state_file")
    [ "$n" -ge 3 ] || { echo "fork needs 3 routers at least" >&2; exit 1; }
    local m r1 r3
    m=$(ns m); r1=$(ns r1); r3=$(ns r3)
    add_router "$m" net.ipv4.icmp_ratelimit=0
    ip link add "${prefix}ma" netns "$r1" type veth peer name "${prefix}mb" netns "$m"
    ip link add "${prefix}mc" netns "$m" type veth peer name "${prefix}md" netns "$r3"
    ip -n "$r1" addr add 10.77.98.1/24 dev "${prefix}ma"
    ip -n "$m" addr add 10.77.98.2/24 dev "${prefix}mb"
    ip -n "$m" addr add 10.77.97.1/24 dev "${prefix}mc"
    ip -n "$r3" addr add 10.77.97.2/24 dev "${prefix}md"
    local dev
    for dev in "$r1 ${prefix}ma" "$m ${prefix}mb" "$m ${prefix}mc" "$r3 ${prefix}md"; do
        set -- $dev
        ip -n "$1" link set "$2" up
    done
    ip -n "$m" route add 10.77.0.0/24 via 10.77.98.1
    local j
    for j in $(seq 2 "$n") 99; do
        ip -n "$m" route add "10.77.$j.0/24" via 10.77.97.2
        ip -n "$r1" route replace "10.77.$j.0/24" nexthop via 10.77.1.2 nexthop via 10.77.98.2
    done
    ip netns exec "$r1" sysctl -q -w net.ipv4.fib_multipath_hash_policy=1
    echo "10.77.98.2 r2b.lab" >> "/etc/netns/$(ns c)/hosts"
}

unfork() {
    local n j r1
    n=$(cat "$state_file")
    r1=$(ns r1)
    ip netns del "$(ns m)" 2>/dev/null || true
    for j in $(seq 2 "$n") 99; do
        ip -n "$r1" route replace "10.77.$j.0/24" via 10.77.1.2
    done
    drop_hosts ' r2b\.lab$'
}

dropforward() {
    add_filter "r$1" '    chain passing {
        type filter hook forward priority 0; policy accept;
        numgen inc mod 5 == 0 drop
    }'
}

# d1 and d2 keep Linux's default ICMP rate limit. Replies from r4 and beyond go back the way
# they went before, through r3 and r2: only d1 and d2 answer from the new path.
detour() {
    local n
    n=$(cat "$state_file")
    [ "$n" -ge 4 ] || { echo "detour needs 4 routers at least" >&2; exit 1; }
    local d1 d2 r1 r4 j
    d1=$(ns d1); d2=$(ns d2); r1=$(ns r1); r4=$(ns r4)
    add_router "$d1"
    add_router "$d2"
    ip link add "${prefix}da" netns "$r1" type veth peer name "${prefix}db" netns "$d1"
    ip link add "${prefix}dc" netns "$d1" type veth peer name "${prefix}dd" netns "$d2"
    ip link add "${prefix}de" netns "$d2" type veth peer name "${prefix}df" netns "$r4"
    ip -n "$r1" addr add 10.77.96.1/24 dev "${prefix}da"
    ip -n "$d1" addr add 10.77.96.2/24 dev "${prefix}db"
    ip -n "$d1" addr add 10.77.95.1/24 dev "${prefix}dc"
    ip -n "$d2" addr add 10.77.95.2/24 dev "${prefix}dd"
    ip -n "$d2" addr add 10.77.94.1/24 dev "${prefix}de"
    ip -n "$r4" addr add 10.77.94.2/24 dev "${prefix}df"
    local dev
    for dev in "$r1 ${prefix}da" "$d1 ${prefix}db" "$d1 ${prefix}dc" "$d2 ${prefix}dd" \
        "$d2 ${prefix}de" "$r4 ${prefix}df"; do
        set -- $dev
        ip -n "$1" link set "$2" up
    done
    ip -n "$d1" route add 10.77.0.0/24 via 10.77.96.1
    ip -n "$d2" route add 10.77.0.0/24 via 10.77.95.1
    for j in $(seq 3 "$n") 99; do
        ip -n "$d1" route add "10.77.$j.0/24" via 10.77.95.2
        ip -n "$d2" route add "10.77.$j.0/24" via 10.77.94.2
        ip -n "$r1" route replace "10.77.$j.0/24" via 10.77.96.2
    done
    # r4 takes the probes in on a link it would not answer them by.
    ip netns exec "$r4" sysctl -q -w net.ipv4.conf.all.rp_filter=0 \
        "net.ipv4.conf.${prefix}df.rp_filter=0"
    echo "10.77.96.2 d1.lab" >> "/etc/netns/$(ns c)/hosts"
    echo "10.77.95.2 d2.lab" >> "/etc/netns/$(ns c)/hosts"
}

undetour() {
    local n j r1
    n=$(cat "$state_file")
    r1=$(ns r1)
    for j in $(seq 3 "$n") 99; do
        ip -n "$r1" route replace "10.77.$j.0/24" via 10.77.1.2
    done
    ip netns del "$(ns d1)" 2>/dev/null || true
    ip netns del "$(ns d2)" 2>/dev/null || true
    drop_hosts ' d[0-9]\.lab$'
}

unreachable() {
    add_filter t '    chain in {
        type filter hook input priority 0; policy drop;
    }'
}

dropudp() {
    add_filter t '    chain in {
        type filter hook input priority 0; policy accept;
        meta l4proto udp drop
    }'
}

# The client's hosts file without the lines that match PATTERN (grep -E), rewritten in place:
# a process that `exec` started sees the file it was given, and a new file in its place
# (sed -i) would stay hidden from it.
drop_hosts() {
    local file kept
    file="/etc/netns/$(ns c)/hosts"
    kept=$(grep -Ev "$1" "$file" || true)
    printf '%s\n' "$kept" > "$file"
}

# The target's address inside the lab is the name server: nothing answers there, so every
# query waits out the resolver's timeout. The target's own names stay in the hosts file.
mutedns() {
    local n etc
    n=$(cat "$state_file")
    etc="/etc/netns/$(ns c)"
    add_filter t '    chain in {
        type filter hook input priority 0; policy accept;
        meta l4proto { udp, tcp } th dport 53 counter drop
    }'
    echo "nameserver 10.77.$n.2" > "$etc/resolv.conf"
    echo "hosts: files dns" > "$etc/nsswitch.conf"
    drop_hosts ' r[0-9]+\.lab$'
}

filesdns() {
    local n k etc
    n=$(cat "$state_file")
    etc="/etc/netns/$(ns c)"
    drop_filter t
    : > "$etc/resolv.conf"
    echo "hosts: files" > "$etc/nsswitch.conf"
    drop_hosts ' r[0-9]+\.lab$'
    for k in $(seq 1 "$n"); do
        echo "10.77.$((k - 1)).2 r$k.lab"
        echo "fd77:0:0:$((k - 1))::2 r$k.lab"
    done >> "$etc/hosts"
}

shift 2
case "$cmd" in
    up) up "$@" ;;
    down) down ;;
    silence) silence "$@" ;;
    speak) drop_filter "r$1"; ratelimit "$1" 0 ;;
    thin) thin "$@" ;;
    thintarget) thintarget ;;
    ratelimit) ratelimit "$1" 1000 ;;
    fork) fork ;;
    unfork) unfork ;;
    dropforward) dropforward "$@" ;;
    detour) detour ;;
    undetour) undetour ;;
    unreachable) unreachable ;;
    dropudp) dropudp ;;
    reachable) drop_filter t ;;
    mutedns) mutedns ;;
    filesdns) filesdns ;;
    exec) exec ip netns exec "$(ns c)" "$@" ;;
    *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
