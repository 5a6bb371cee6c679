#pragma once
// The insights figures for one day, read with SQL. The caller holds the
// connection lock for the whole call.

#include "db/sqlite.hpp"
#include "models/insight.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace db::insights {

using error::Result;
using sqlite::Connection;

// `today` is a "%Y-%m-%d" local date (any other text is refused with
// periods::kBadDate). A stored UTC stamp counts on the local day it falls in,
// and day counts run to the first instant of today; progress and due dates are
// calendar dates and are compared as they are.
Result<models::insight::InsightsData> compute_insights(Connection& conn, const std::string& today);

// The date `days` away from `date` ("%Y-%m-%d"); a text that is not such a
// date stands for the local today.
std::string format_date_offset(const std::string& date, std::int32_t days);

// The local date of an instant (by default now), "%Y-%m-%d".
std::string local_today(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace db::insights
