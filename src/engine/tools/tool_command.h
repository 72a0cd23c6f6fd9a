// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// "windows" on Windows, otherwise the kernel's name in lower case.
QString system_platform_key();

// How the tool probes: UDP datagrams (every tool's default), ICMP echo requests (as ping
// sends), or TCP SYNs to a port.
enum class ProbeMethod { Udp, Icmp, Tcp };
// "UDP", "ICMP", "TCP".
QString method_name(ProbeMethod method);
// What the platform's tool probes with unless told: ICMP for tracert, else UDP.
ProbeMethod default_method(const QString &platform);
// The method of that name, in any case; nothing for another text.
std::optional<ProbeMethod> method_named(const QString &name);

// The trace tool's argument vector for `platform`, program first, target not included.
// `probes` above 0 asks for that many probes per hop ("-q"); tracert has no such option. The
// method's options come last: on Linux nothing for UDP, "-I" for ICMP, "-T -p PORT" for TCP;
// on macOS "-P udp|icmp|tcp" (with "-p PORT" for TCP), and for IPv6 traceroute6's "-I" and
// "-T -p PORT"; tracert probes with ICMP alone and takes none (see method_refusal).
QStringList build_command(const QString &platform, const QString &ip_version, int max_hops,
                          int timeout, bool resolve_hostnames, int probes = 0,
                          ProbeMethod method = ProbeMethod::Udp, int port = 443);

// Why `target` must not reach the tool (a leading "-" would be read as an option), or an empty
// text when it may.
QString target_refusal(const QString &target);
// Why `target` must not be traced over `ip_version` ("IPv4", "IPv6" or "Auto-detect"): the
// reason above, a text that is neither an address nor a host name (address_lookalike), or an
// address of the other family; an empty text when it may be.
QString target_refusal(const QString &target, const QString &ip_version);

// The verdict's message when `program` could not be started: the missing-tool text when no such
// program is on PATH, otherwise "Error: " and the launcher's own `error`.
QString start_failure_message(const QString &program, const QString &error);
