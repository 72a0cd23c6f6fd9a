// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/figures/hop_statistics.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

// Turns the lines of a repeated trace into running figures for each hop and responder, and those
// into table texts. add_hop() and add_continuation() ask place() which hop takes the probes, and
// place() may first cut the path short. add_probes() then counts them at once, while close_round()
// adds what only a whole round can tell: the probes that are missing and the usual probe counts.
// hop_list and tallies are parallel, sorted by hop number and changed together, so an index into
// them holds only until a hop is inserted or erased.
void RunningTimes::add(double ms) {
    ++n;
    last_ms = ms;
    // The first time sets best and worst itself; the initial 0 would otherwise stay the best for
    // good.
    if (n == 1) {
        best_ms = worst_ms = mean_ms = ms;
        m2 = 0;
        return;
    }
    best_ms = std::min(best_ms, ms);
    worst_ms = std::max(worst_ms, ms);
    const double delta = ms - mean_ms;
    mean_ms += delta / double(n);
    // One factor is the distance from the old mean, the other from the new. For 10 then 14: delta
    // 4, mean 12, m2 4 * 2 = 8, so a deviation of sqrt(8 / 2) = 2.
    m2 += delta * (ms - mean_ms);
}

void RunningTimes::merge(const RunningTimes &other, bool other_is_later) {
    if (other.n == 0)
        return;
    if (n == 0) {
        *this = other;
        return;
    }
    // n is raised only after the mean and m2, which need the old count. Merging 18 into 10 and 14
    // (mean 12, m2 8): delta 6, mean 12 + 6 * 1 / 3 = 14, m2 8 + 36 * 2 * 1 / 3 = 32, as adding
    // the three one by one gives.
    const double total = double(n + other.n);
    const double delta = other.mean_ms - mean_ms;
    mean_ms += delta * double(other.n) / total;
    m2 += other.m2 + delta * delta * double(n) * double(other.n) / total;
    n += other.n;
    best_ms = std::min(best_ms, other.best_ms);
    worst_ms = std::max(worst_ms, other.worst_ms);
    if (other_is_later)
        last_ms = other.last_ms;
}

double RunningTimes::stdev() const {
    if (n < 2)
        return 0.0;
    // Rounding may leave m2 a hair below zero, which would make the root NaN.
    return std::sqrt(std::max(0.0, m2 / double(n)));
}

static bool same_address(const QString &a, const QString &b) {
    // IPv6 hex digits may come in either case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An empty address matches nothing, so without a known destination no line ends the path.
static bool answered_by(const QList<Probe> &probes, const QString &address) {
    return !address.isEmpty() && std::any_of(probes.begin(), probes.end(), [&](const Probe &p) {
        return !p.lost() && same_address(p.address, address);
    });
}

void RoundStatistics::begin_round() {
    // A round still open is treated as abandoned: its absent hops are not charged with losses.
    if (open)
        close_round(false);
    ++round;
    open = true;
    current_index = -1;
    line_hop = 0;
    highest_this_round = 0;
}

RoundStatistics::Counted RoundStatistics::place(int number, const QList<Probe> &probes) {
    Counted counted;
    const bool from_destination = answered_by(probes, destination);
    if (destination_at > 0 && number > destination_at) {
        counted.hop = from_destination ? destination_at : 0;
        return counted;
    }
    counted.hop = number;
    if (from_destination && (destination_at == 0 || number < destination_at)) {
        counted.path_ended = true;
        // Read before end_path_at() overwrites it.
        counted.moved_from = destination_at;
        end_path_at(number);
    }
    return counted;
}

void RoundStatistics::end_path_at(int number) {
    // Taken before find() below, since making the hop shifts the indexes after it.
    const int into = index_of(number);
    if (destination_at > number) {
        if (const int from = find(destination_at); from >= 0)
            merge_hop(from, into);
    }
    hop_list.erase(hop_list.begin() + into + 1, hop_list.end());
    tallies.erase(tallies.begin() + into + 1, tallies.end());
    destination_at = number;
    // Otherwise close_round() would make the erased hops again while filling gaps up to the old
    // highest one.
    highest_this_round = std::min(highest_this_round, number);
}

// 0 when no responder is known, which is below any real round.
static int latest_answer_round(const HopStats &stats) {
    int latest = 0;
    for (const ResponderStats &responder : stats.responders)
        latest = std::max(latest, responder.last_round);
    return latest;
}

void RoundStatistics::merge_hop(int from, int into) {
    const HopStats &source = hop_list[from];
    HopStats &target = hop_list[into];
    Tally &tally = tallies[into];
    target.sent += source.sent;
    target.lost += source.lost;
    // Must come before the loop below, which raises the target's last rounds and would spoil the
    // comparison.
    target.times.merge(source.times, latest_answer_round(source) > latest_answer_round(target));
    for (const ResponderStats &responder : source.responders) {
        // The two hops number their responders separately, so they are matched by address and not
        // by index.
        const int r = tally.responder_index.value(responder.address, -1);
        if (r < 0) {
            tally.responder_index.insert(responder.address, int(target.responders.size()));
            target.responders.append(responder);
            continue;
        }
        ResponderStats &kept = target.responders[r];
        kept.times.merge(responder.times, responder.last_round > kept.last_round);
        if (responder.last_round > kept.last_round) {
            kept.name = responder.name;
            kept.last_round = responder.last_round;
        }
    }
    // Several counts may have grown at once, so the leader is sought afresh; the strict comparison
    // leaves ties to the first seen.
    target.most_seen = -1;
    for (int r = 0; r < target.responders.size(); ++r) {
        if (target.most_seen < 0 ||
            target.responders[r].answers() > target.responders[target.most_seen].answers())
            target.most_seen = r;
    }
    if (target.annotation.isEmpty())
        target.annotation = source.annotation;
}

RoundStatistics::Counted RoundStatistics::add_hop(const HopDetail &line) {
    if (!open)
        begin_round();
    const int number = line.record.hop;
    // Reset before the range check, so that continuations of an ignored line are ignored too.
    current_index = -1;
    line_hop = 0;
    if (number < 1 || number > max_hop)
        return {};
    // Set even if the line then counts nowhere: a continuation of it may still hold the
    // destination's answer.
    line_hop = number;
    const Counted counted = place(number, line.probes);
    if (counted.hop == 0)
        return counted;
    // Looked up only after place(), which may have inserted or erased hops.
    const int index = index_of(counted.hop);
    Tally &tally = tallies[index];
    HopStats &stats = hop_list[index];
    // Only the hop's first line in a round clears the old notice, so a second line without one
    // keeps what the first said.
    if (!tally.seen_this_round) {
        tally.seen_this_round = true;
        stats.annotation.clear();
    }
    if (!line.annotation.isEmpty())
        stats.annotation = line.annotation;
    add_probes(index, line.probes);
    current_index = index;
    highest_this_round = std::max(highest_this_round, counted.hop);
    return counted;
}

RoundStatistics::Counted RoundStatistics::add_continuation(const QList<Probe> &probes) {
    if (!open || line_hop == 0)
        return {};
    // Where its line counted, unless the destination answers in it: a line past the path's end
    // that counted nowhere counts here.
    const Counted counted =
        place(current_index >= 0 ? hop_list[current_index].hop : line_hop, probes);
    if (counted.hop == 0)
        return counted;
    // Sought again because place() may have moved the count to a new path end. The hop exists by
    // now: it is the line's own, the known path end or one that end_path_at() just made.
    current_index = find(counted.hop);
    highest_this_round = std::max(highest_this_round, counted.hop);
    HopStats &stats = hop_list[current_index];
    if (stats.annotation.isEmpty()) {
        for (const Probe &probe : probes) {
            if (!probe.annotation.isEmpty()) {
                stats.annotation = probe.annotation;
                break;
            }
        }
    }
    add_probes(current_index, probes);
    return counted;
}

void RoundStatistics::end_round() {
    if (open)
        close_round(true);
}

void RoundStatistics::abandon_round() {
    if (open)
        close_round(false);
}

// Both ways of closing note the usual counts and reset the round's marks; only a completed round
// fills gaps and adds losses.
void RoundStatistics::close_round(bool count_missing) {
    if (count_missing) {
        // A hop number skipped below the highest one is a hop that never answered.
        for (int number = 1; number < highest_this_round; ++number)
            index_of(number);
    }
    // The usual counts take this round's lines first, so that a missing hop in the first
    // rounds of a one-probe trace loses one probe, not three.
    for (Tally &tally : tallies) {
        // Rounds without probes are left out, or a hop that is often silent would come to have a
        // usual count of 0.
        if (tally.probes_this_round > 0) {
            count_usual(tally.rounds_with_count, tally.usual, tally.probes_this_round);
            count_usual(all_rounds_with_count, all_usual, tally.probes_this_round);
        }
    }
    for (int i = 0; i < hop_list.size(); ++i) {
        Tally &tally = tallies[i];
        // A line with no probe in it (a bare notice) did not answer the round's probes either.
        if (count_missing && tally.probes_this_round == 0) {
            // With earlier rounds of 3, 3 and 2 probes at this hop, a round with none adds 3 to
            // both sent and lost.
            const int missing = probes_per_round(hop_list[i].hop);
            hop_list[i].sent += missing;
            hop_list[i].lost += missing;
        }
        tally.probes_this_round = 0;
        tally.seen_this_round = false;
    }
    open = false;
    current_index = -1;
    line_hop = 0;
    highest_this_round = 0;
}

// Only the count just raised can overtake, so comparing it with the present usual one is enough.
// After one round of 3, a round of 1 ties and 3 stays; a second round of 1 makes it 1.
void RoundStatistics::count_usual(std::map<int, qint64> &counts, int &usual, int probes) {
    const qint64 rounds = ++counts[probes];
    // Ties keep the count that got there first.
    if (usual == 0 || rounds > counts[usual])
        usual = probes;
}

// A binary search, which relies on hop_list staying sorted; a number past the last hop gives the
// list's size.
int RoundStatistics::position(int number) const {
    const auto it = std::lower_bound(hop_list.cbegin(), hop_list.cend(), number,
                                     [](const HopStats &h, int n) { return h.hop < n; });
    return int(it - hop_list.cbegin());
}

int RoundStatistics::find(int number) const {
    const int index = position(number);
    return index < hop_list.size() && hop_list[index].hop == number ? index : -1;
}

// Inserts into both lists at the same place, which keeps them parallel and sorted. Indexes and
// references taken earlier may no longer fit.
int RoundStatistics::index_of(int number) {
    const int index = position(number);
    if (index < hop_list.size() && hop_list[index].hop == number)
        return index;
    HopStats stats;
    stats.hop = number;
    hop_list.insert(index, stats);
    tallies.insert(index, Tally{});
    return index;
}

int RoundStatistics::probes_per_round(int number) const {
    const int index = find(number);
    if (index >= 0 && tallies[index].usual > 0)
        return tallies[index].usual;
    return all_usual > 0 ? all_usual : 3;
}

// The pointer holds only until the hops next change.
const HopStats *RoundStatistics::hop(int number) const {
    const int index = find(number);
    return index >= 0 ? &hop_list[index] : nullptr;
}

void RoundStatistics::add_probes(int index, const QList<Probe> &probes) {
    HopStats &stats = hop_list[index];
    Tally &tally = tallies[index];
    for (const Probe &probe : probes) {
        ++stats.sent;
        ++tally.probes_this_round;
        if (probe.lost()) {
            ++stats.lost;
            continue;
        }
        const double ms = *probe.rtt_ms;
        stats.times.add(ms);
        // A time with no responder to it still counts for the hop.
        if (probe.address.isEmpty())
            continue;
        int r = tally.responder_index.value(probe.address, -1);
        if (r < 0) {
            r = int(stats.responders.size());
            // The name starts as the address, and stays so until a probe brings a hostname.
            stats.responders.append(ResponderStats{probe.address, probe.address, {}, 0});
            tally.responder_index.insert(probe.address, r);
        }
        // Bound after the append, which may move the list's elements.
        ResponderStats &responder = stats.responders[r];
        if (!probe.hostname.isEmpty())
            responder.name = probe.hostname;
        responder.times.add(ms);
        responder.last_round = round;
        // Counts only grow, so the most-seen responder is either the old one or this one.
        const qint64 top = stats.most_seen >= 0 ? stats.responders[stats.most_seen].answers() : 0;
        // The second test matters when an earlier responder catches up: if the second one leads
        // with 2 answers and the first reaches 2, the lead goes back to the first.
        if (stats.most_seen < 0 || responder.answers() > top ||
            (responder.answers() == top && r < stats.most_seen))
            stats.most_seen = r;
    }
}

// The round number changes only when the next round begins, so this still answers for a round that
// has been closed.
bool RoundStatistics::reached(const QString &destination) const {
    for (const HopStats &stats : hop_list) {
        for (const ResponderStats &responder : stats.responders) {
            if (responder.last_round == round && same_address(responder.address, destination))
                return true;
        }
    }
    return false;
}

std::optional<double> RoundStatistics::destination_loss(const QString &destination) const {
    for (const HopStats &stats : hop_list) {
        // A hop where the destination answered but another responder answered more is passed over.
        const ResponderStats *top = stats.most_seen_responder();
        if (top && same_address(top->address, destination))
            return stats.loss_percent();
    }
    return std::nullopt;
}

QString shown_ms(double ms) {
    // Decided on the rounded figure, so that 9.996 shows as "10.0" and not "10.00".
    const QString two = QString::number(ms, 'f', 2);
    return two.toDouble() < 10.0 ? two : QString::number(ms, 'f', 1);
}

QString one_decimal(double value) {
    return QString::number(value, 'f', 1);
}

RunningTimes RunningTimes::from_figures(qint64 count, double last, double best, double worst,
                                       double mean, double stdev) {
    RunningTimes t;
    // Without a count the other figures are dropped, so the getters give 0 as for an empty series.
    if (count <= 0)
        return t;
    t.n = count;
    t.last_ms = last;
    t.best_ms = best;
    t.worst_ms = worst;
    t.mean_ms = mean;
    // The reverse of stdev(), so that add() and merge() can go on from here: a deviation of 2 over
    // 2 times gives 2 * 2 * 2 = 8.
    t.m2 = stdev * stdev * double(count);
    return t;
}

RunningTimes answered_times(const HopDetail &hop) {
    RunningTimes times;
    for (const Probe &probe : hop.probes) {
        if (!probe.lost())
            times.add(*probe.rtt_ms);
    }
    return times;
}

HopRowTexts hop_row_texts(const HopStats &stats, const FigureTexts &figures) {
    HopRowTexts row;
    row.hop = QString::number(stats.hop);
    if (const ResponderStats *top = stats.most_seen_responder()) {
        row.address = top->address;
        const qsizetype others = stats.responders.size() - 1;
        if (others > 0)
            row.address += QStringLiteral(" +%1").arg(others);
        row.hostname = top->name;
    } else {
        row.address = row.hostname = QStringLiteral("*");
    }
    // loss_percent() gives 0 when nothing was sent, which would read as a hop without loss.
    row.loss = stats.sent > 0 ? figures.percent(stats.loss_percent()) : QStringLiteral("-");
    row.sent = QString::number(stats.sent);
    const RunningTimes &t = stats.times;
    // The getters give 0 without an answer, so the count decides whether there is a figure to
    // write.
    const auto time = [&](double value) {
        return t.count() > 0 ? figures.ms(value) : QStringLiteral("-");
    };
    row.last = time(t.last());
    row.avg = time(t.mean());
    row.best = time(t.best());
    row.worst = time(t.worst());
    row.stdev = time(t.stdev());
    return row;
}

QString responders_tooltip(const HopStats &stats) {
    if (stats.responders.isEmpty())
        return QStringLiteral("No answer");
    QStringList lines;
    // Summed over the responders and not taken from the hop's times, which include answers without
    // an address; so the shares add up to 100, rounding aside. Two answers of three give 66.7.
    qint64 answers = 0;
    for (const ResponderStats &responder : stats.responders)
        answers += responder.answers();
    for (const ResponderStats &responder : stats.responders) {
        QString line = responder.address;
        if (responder.name != responder.address)
            line += QStringLiteral(" (%1)").arg(responder.name);
        line += QStringLiteral("  %1 % of answers  avg %2 ms")
                    .arg(one_decimal(100.0 * double(responder.answers()) / double(answers)),
                         shown_ms(responder.times.mean()));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}
