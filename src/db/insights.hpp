#pragma once
// The insights figures for one day, read with SQL. The caller holds the
// connection lock for the whole call.

#include "db/sqlite.hpp"
#include "models/insight.hpp"

#include <cstdint>
#include <string>

namespace db::insights {

using error::Result;
using sqlite::Connection;

// `today` is a "%Y-%m-%d" local date; it is set against the stored UTC stamps
// without conversion.
Result<models::insight::InsightsData> compute_insights(Connection& conn, const std::string& today);

// The date `days` away from `date` ("%Y-%m-%d"); a text that is not such a
// date stands for the local today.
std::string format_date_offset(const std::string& date, std::int32_t days);

// The local date of now, "%Y-%m-%d".
std::string local_today();

}  // namespace db::insights
