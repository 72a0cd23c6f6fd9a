// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The hop table's columns: those of one trace, or over rounds the statistics (with the RTT
// column hidden) before the latency column, and each hop's rounds after it.
struct HopColumns {
    enum Column { HopColumn, AddressColumn, HostnameColumn, RttColumn, LatencyColumn = 4 };
    enum StatisticsColumn {
        LossColumn = 4,
        SentColumn,
        LastColumn,
        AvgColumn,
        BestColumn,
        WorstColumn,
        StdevColumn,
        RoundsLatencyColumn,
        HistoryColumn
    };
    // The owner of each hop's responder: last in the model, so that the columns above keep
    // their numbers, and shown after Hostname.
    enum OwnerColumn { AsColumn = LatencyColumn + 1, CountryColumn };
    enum RoundsOwnerColumn { RoundsAsColumn = HistoryColumn + 1, RoundsCountryColumn };
};
