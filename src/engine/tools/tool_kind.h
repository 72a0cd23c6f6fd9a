// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/tools/tool_command.h"

// Which route tool a trace runs where `traceroute` may be one of several programs.
enum class ToolKind {
    Linux2x,   // the modern Linux traceroute (2.x)
    Inetutils, // GNU inetutils' traceroute: IPv4 only, prints "addr (name)"
    BusyBox,   // BusyBox's traceroute applet
    Tracepath, // no traceroute on PATH, but iputils' tracepath
    Unknown,   // a traceroute that names none of the above; run with the Linux options
    None,      // neither traceroute nor tracepath on PATH
};

// What the pane says once when the tool is not known by its own words.
extern const char *const kUnknownToolNote; // "[*] Unknown traceroute; using the Linux options"
// What the pane says once for tracepath, which takes no per-probe wait.
extern const char *const kTracepathTimeoutNote;

// The kind a traceroute is by what it printed when asked `traceroute --version`: Linux2x,
// Inetutils, BusyBox, or Unknown when it names none of them.
ToolKind identify_tool(const QByteArray &version_or_usage_text);

// The one question every traceroute answers without tracing anything: 2.x and inetutils print
// their version, BusyBox rejects the option and prints its usage, which names it.
QStringList tool_probe_arguments();

// Finds `traceroute` on PATH and asks it (tool_probe_arguments(), stdin from the null device,
// output and errors merged, at most `time_limit_ms`, then the tool is killed). A traceroute
// that cannot be run or does not answer in time is Unknown. Without a traceroute, Tracepath
// when `tracepath` is on PATH, else None. Blocks: call it off the GUI thread.
// `offers_icmp`, when given, is set to usage_offers_icmp of what it printed.
ToolKind detect_tool(int time_limit_ms = 3000, bool *offers_icmp = nullptr);

// detect_tool's answer for the current PATH: asked on the first call and again only when PATH
// differs from the last call's. Safe from any thread; blocks while the tool is asked.
ToolKind tool_kind_for_current_path();

// The kind a trace on `platform` runs with: on "windows" and "darwin", whose tools the platform
// key alone decides, Linux2x without asking anything; elsewhere tool_kind_for_current_path().
ToolKind trace_tool_kind(const QString &platform);

// The tool's own name for messages: "GNU inetutils", "BusyBox", "tracepath", "Linux".
QString tool_display_name(ToolKind kind);

// The argument vector for `kind`, program first, target not included. On "windows" (and for
// Linux2x, Unknown and None everywhere) this is build_command's. Inetutils: no family flag,
// "--resolve-hostnames" when resolving, "-m" and "-w". BusyBox: the Linux flags ("-4"/"-6",
// "-n", "-m", "-w"). Tracepath: "tracepath", "-4"/"-6", "-b" (name and address) when
// resolving, else "-n", then "-m"; it has no wait option, so `timeout` is not used. Ask
// tool_refusal first: inetutils with IPv6 gets the IPv4 command. `probes` above 0 asks each
// tool that can for that many probes per hop ("-q"); tracepath sends what it sends. The
// method's options come last: inetutils' "-M udp" or "-M icmp"; BusyBox's "-I" for ICMP;
// tracepath has UDP alone. Ask method_refusal first.
QStringList build_tool_command(ToolKind kind, const QString &platform, const QString &ip_version,
                               int max_hops, int timeout, bool resolve_hostnames, int probes = 0,
                               ProbeMethod method = ProbeMethod::Udp, int port = 443);

// Whether a BusyBox usage text offers "-I" (ICMP) among its flags ("[-46FIlnrv]"); Debian's
// build does not.
bool usage_offers_icmp(const QByteArray &usage_text);
// usage_offers_icmp for the traceroute on the current PATH, asked with its kind.
bool tool_offers_icmp_for_current_path();

// Why `kind` on `platform` cannot probe with `method`, for the verdict, or an empty text when it
// can: "This traceroute (NAME) has no METHOD method; choose another method", and on "windows"
// "tracert probes with ICMP only; choose ICMP". `busybox_icmp`: BusyBox offers "-I".
QString method_refusal(ToolKind kind, const QString &platform, ProbeMethod method,
                       bool busybox_icmp);

// Whether a line of the tool says that the system refused it the method's sockets.
bool is_privilege_refusal_line(const QString &line);
// The verdict of a trace whose method the system refused (ICMP or TCP).
QString privilege_verdict(ProbeMethod method);

// The vector to start for the command line `args` (program first) of `kind`. tracepath writes
// to a pipe in blocks, so all its rows would come at its end: it is started under `stdbuf -oL`
// (its output line-buffered) where stdbuf is on PATH. Any other vector is returned unchanged.
QStringList launch_vector(ToolKind kind, const QStringList &args);

// Why the trace must not start with this tool and family (inetutils cannot trace IPv6), or an
// empty text when it may.
QString tool_refusal(ToolKind kind, const QString &ip_version);

// Whether an output line is the tool refusing "-6" because it was built without IPv6
// (BusyBox: its option parser's complaint about '6').
bool is_ipv6_refusal_line(ToolKind kind, const QString &line);

// "This traceroute (NAME) cannot trace IPv6; install the traceroute package".
QString ipv6_refusal_text(ToolKind kind);

// The note the pane shows once before a trace with this tool, or an empty text.
QString tool_note(ToolKind kind);
