// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>

// Running figures of a series of probe times in ms: each time is taken in O(1) (Welford's
// update, so the variance stays sane over a day of rounds), nothing is kept per time.
class RunningTimes {
public:
    void add(double ms);
    // Takes in every time of `other` as if added here (Chan's combination of the two means and
    // spreads); `other_is_later`: its last time is the later of the two.
    void merge(const RunningTimes &other, bool other_is_later);

    // Times whose figures are known and not the times themselves (a saved report's).
    static RunningTimes from_figures(qint64 count, double last, double best, double worst,
                                     double mean, double stdev);

    qint64 count() const { return n; }
    // These are 0 while count() is 0.
    double last() const { return last_ms; }
    double best() const { return best_ms; }
    double worst() const { return worst_ms; }
    double mean() const { return mean_ms; }
    double stdev() const; // population standard deviation

private:
    qint64 n = 0;
    double last_ms = 0;
    double best_ms = 0;
    double worst_ms = 0;
    double mean_ms = 0;
    double m2 = 0; // sum of squared distances from the mean
};

// The times of a hop line's answered probes.
RunningTimes answered_times(const HopDetail &hop);

// One router that answered at a hop, with the times of its own answers.
struct ResponderStats {
    QString address;
    QString name; // as the tool printed it last, else the address
    RunningTimes times;
    int last_round = 0; // the round it last answered in (rounds count from 1)

    qint64 answers() const { return times.count(); }
};

// The statistics of one hop number over every round so far.
struct HopStats {
    int hop = 0;
    qint64 sent = 0; // probes counted, lost ones included
    qint64 lost = 0;
    RunningTimes times;               // every answered probe, whichever responder answered it
    QList<ResponderStats> responders; // in the order they were first seen
    int most_seen = -1;               // index into responders: most answers, ties to the first seen
    QString annotation;               // of the hop's latest round with a line, if it said one

    double loss_percent() const { return sent > 0 ? 100.0 * double(lost) / double(sent) : 0.0; }
    const ResponderStats *most_seen_responder() const {
        return most_seen >= 0 ? &responders[most_seen] : nullptr;
    }
};

// Statistics over rounds of one trace, fed line by line. A round is one run of the tool:
// begin_round(), then its hop lines and continuation lines in output order, then end_round().
// Memory is bounded by the number of hops and responders: no round is kept.
//
// The path ends at the destination: once it has answered at hop N (the lowest hop it has
// answered at so far), no hop follows N. A probe at a higher TTL can only have reached the
// destination, so a later line there that the destination answered counts for hop N, as a
// second line of N in its round: when N's own probe was lost, that round counts N's loss and
// the destination's answer (two probes sent, one lost, its time), and it reached the
// destination. A line past N that the destination did not answer counts nowhere. When the
// destination answers at a lower hop than before, the hop it answered at before merges into
// the new one and every hop past the new one goes.
class RoundStatistics {
public:
    // Where a round's hop line or continuation counted.
    struct Counted {
        int hop = 0; // the hop it counted for; 0: it counted nowhere
        // The destination answered in it at `hop` for the first time, or lower than before:
        // the hops past `hop` are gone, and `moved_from` (the hop it answered at before; 0: none)
        // has merged into `hop`.
        bool path_ended = false;
        int moved_from = 0;
    };

    // Hop numbers beyond this are not a route tool's (both tools stop at 255) and are ignored,
    // so that a stray number cannot make the gap filling at the round's end create hops.
    static constexpr int max_hop = 255;

    void begin_round();
    // The address whose answers end the path, from now on (a round's header names it); empty:
    // none known, and no line ends the path.
    void set_destination(const QString &address) { destination = address; }
    // A hop line of the current round. A second line for a hop number in the same round adds
    // its probes to that hop. Begins a round itself when none is open.
    Counted add_hop(const HopDetail &line);
    // Further responders of the previous hop line (BSD and macOS print them on lines of their
    // own), counted where that line counted; ignored when no hop line came yet in this round.
    Counted add_continuation(const QList<Probe> &probes);
    // Closes the round: every hop that had no probe in it (no line, or only a line without
    // times such as a bare notice), known from earlier rounds or below the round's highest
    // hop, counts its usual number of probes as lost.
    void end_round();
    // Closes a round stopped part-way: what came counts, the hops that had no line do not.
    void abandon_round();

    int rounds() const { return round; } // rounds begun, the open one included
    // The hop the destination has answered at (the lowest so far), where the path ends; 0: none.
    int destination_hop() const { return destination_at; }
    bool in_round() const { return open; }
    const QList<HopStats> &hops() const { return hop_list; } // in hop order
    const HopStats *hop(int number) const;

    // The usual probe count of a hop's lines in a round: what it had most often, else what
    // hops have most often, else 3.
    int probes_per_round(int number) const;

    // Whether the latest round had an answer from `destination`.
    bool reached(const QString &destination) const;
    // The loss % of the first hop whose most-seen responder is `destination`, if there is one.
    std::optional<double> destination_loss(const QString &destination) const;

private:
    // What a hop needs for the bookkeeping of rounds, beside its figures.
    struct Tally {
        QHash<QString, int> responder_index;
        int probes_this_round = 0;
        bool seen_this_round = false;
        std::map<int, qint64> rounds_with_count; // probes in a round -> rounds that had it
        int usual = 0;                           // 0 while no round is counted
    };

    void close_round(bool count_missing);
    int position(int number) const; // where `number` is or would go in hop_list
    int find(int number) const;     // its index, or -1
    int index_of(int number);       // its index, the hop made first if it is new
    void add_probes(int index, const QList<Probe> &probes);
    // Where probes at hop `number` count, the path ended there first when the destination
    // answered in them lower than before.
    Counted place(int number, const QList<Probe> &probes);
    void end_path_at(int number);
    void merge_hop(int from, int into);
    static void count_usual(std::map<int, qint64> &counts, int &usual, int probes);

    QList<HopStats> hop_list;
    QList<Tally> tallies; // parallel to hop_list
    std::map<int, qint64> all_rounds_with_count;
    int all_usual = 0;
    int round = 0;
    bool open = false;
    int current_index = -1; // the hop of the round's previous hop line
    int line_hop = 0;       // the previous hop line's own number, wherever it counted
    int highest_this_round = 0;
    QString destination;
    int destination_at = 0;
};

// How a statistics row writes its figures: a time in ms, a percentage.
struct FigureTexts {
    QString (*ms)(double);
    QString (*percent)(double);
};

// A time in ms as the table shows it: two decimals under 10 ms, so that a LAN hop of 0.04 ms
// is not "0.0", and one from there on.
QString shown_ms(double ms);
// A percentage as the table shows it: one decimal.
QString one_decimal(double value);
inline constexpr FigureTexts kShownFigures{shown_ms, one_decimal};

// The texts of a statistics row, in the columns' order, the figures as `figures` writes them
// (the table's by default); a hop with no answer shows "*" for its address and name (as the
// timeout record does) and "-" for its times, which have no value rather than a lost probe.
struct HopRowTexts {
    QString hop;
    QString address; // the most-seen responder, with " +k" for k others
    QString hostname;
    QString loss;
    QString sent;
    QString last;
    QString avg;
    QString best;
    QString worst;
    QString stdev;
};

HopRowTexts hop_row_texts(const HopStats &stats, const FigureTexts &figures = kShownFigures);

// One line per responder in the order first seen: address, name when it differs, share of the
// hop's answers and average, e.g. "10.0.0.1 (gw.lan)  66.7 % of answers  avg 5.14 ms".
QString responders_tooltip(const HopStats &stats);
