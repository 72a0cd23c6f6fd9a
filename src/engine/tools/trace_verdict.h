// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"

#include <QString>
#include <QStringList>

#include <optional>

// The destination address a header line of the tool names: on Unix the first numeric address
// in parentheses ("traceroute to NAME (ADDR), 30 hops max"), on Windows the first numeric
// address in brackets, else the first bare token that is one, in any language ("Tracing route
// to NAME [ADDR]", "Tracing route to 10.0.0.1 over a maximum of 30 hops"). Nothing when the
// line names no numeric IPv4 or IPv6 address. The caller asks only of lines before the first
// hop.
std::optional<QString> destination_in_line(const QString &line, const QString &platform);

// Whether two texts name the same address: numeric addresses compare by value ("fd77:4::2"
// equals "fd77:4:0:0::2"), anything else as text.
bool same_address(const QString &a, const QString &b);

// Why a hop refused the probes, in words, from its annotation: "!N" gives "network
// unreachable", "!10" (or "!<10>") "unreachable code 10", a Windows notice its own text from a
// lower-case letter without the closing "." ("destination protocol unreachable"). An unknown
// "!" code is named as printed; an empty annotation gives an empty text.
QString annotation_reason(const QString &annotation);

// The "[*] Executing:" text: the arguments joined with spaces, each one that holds white space,
// shell characters or nothing quoted so that it reads as the one argument the tool gets: POSIX
// single quotes ('\'' for a quote inside), on "windows" double quotes (\" for a quote inside).
QString display_command(const QStringList &args, const QString &platform);

struct Verdict {
    bool success = false;
    QString message;
    bool reached = false; // the last hop is the destination
};

// Whether a failed trace's verdict says the tool ran and never reached the destination
// ("Destination not reached ..."), rather than that the trace could not run.
bool is_not_reached_verdict(const QString &verdict);

// Follows one trace's output to its verdict. Fed every trimmed, non-empty line of the tool in
// order, with the parser's result for it.
//
// Verdicts:
// - the last hop line (or a further responder of it on a continuation line) is the destination,
//   or the tool said it is (note_reached): success, "Traceroute completed - n hops", n the last hop
//   number; whatever the exit status;
// - hop lines came but the last is not the destination, or no destination is known: failure,
//   "Destination not reached - n hops", and " (network unreachable at hop 4)" when a hop gave
//   an annotation (the first such hop);
// - no hop line, the tool exited with status 0 and printed nothing but headers: success,
//   "Traceroute completed - 0 hops" (nothing contradicts the tool), not reached;
// - no hop line otherwise: failure, "Traceroute failed or no hops detected", and ": " plus the
//   last line that was neither a header nor a hop line, if there was one.
class VerdictTracker {
public:
    // `target` as the tool got it; `platform` the platform key.
    VerdictTracker(const QString &target, const QString &platform);

    // Returns the probes of a continuation line, which it added to the last hop, or nothing.
    std::optional<QList<Probe>> feed(const QString &line, const std::optional<HopDetail> &hop);
    // The tool said that the hop line fed last is the destination (tracepath's "reached"): it
    // is, whatever address it names.
    void note_reached();
    Verdict verdict(bool exit_ok) const;

    // The destination address: the first one a header line named, else the target when it is
    // a numeric address, else empty.
    const QString &destination() const { return destination_; }
    // The last hop line's detail, with the probes of its continuation lines.
    const std::optional<HopDetail> &last_hop() const { return last_hop_; }
    // The first hop that said why it refused the probes, and the reason in words.
    const std::optional<int> &reason_hop() const { return reason_hop_; }
    const QString &reason() const { return reason_; }
    // The last line that was neither a header nor a hop line (nor a continuation of one).
    const QString &other_line() const { return other_line_; }

private:
    bool is_header(const QString &line) const;
    void note_annotation(int hop, const QString &annotation);
    bool reached() const;

    QString platform_;
    QString destination_;
    bool destination_from_output_ = false;
    bool after_destination_line_ = false;
    std::optional<HopDetail> last_hop_;
    std::optional<int> reason_hop_;
    std::optional<int> reached_hop_;
    QString reason_;
    QString other_line_;
};
