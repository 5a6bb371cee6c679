#pragma once
// Report data of one period and the saved AI reports. The caller holds the
// connection lock for the whole call.

#include "db/sqlite.hpp"
#include "models/report.hpp"

#include <optional>
#include <string>
#include <vector>

namespace db::reports {

using error::Result;
using sqlite::Connection;

// Everything a daily or weekly report says about the local days
// [start_date, end_date] (both "%Y-%m-%d", both included): a stored UTC stamp
// counts on the local day it falls in, a progress entry on its own date. A
// bound that is no such date is refused (periods::kBadDate).
Result<models::report::ReportContext> collect_report_data(Connection& conn, const std::string& report_type,
                                                          const std::string& start_date, const std::string& end_date);

// The actions waiting now that started waiting before the end date was over.
Result<std::vector<models::report::WaitingItem>> query_waiting_items(Connection& conn, const std::string& end_date);

Result<models::report::StatusSummary> query_status_summary(Connection& conn, const std::string& start_date,
                                                           const std::string& end_date);

// Saves one report per type and period; a re-save keeps the first id.
Result<models::report::AiReport> save_report(Connection& conn, const models::report::SaveReportInput& input);

Result<std::optional<models::report::AiReport>> get_report(Connection& conn, const std::string& report_type,
                                                           const std::string& start_date, const std::string& end_date);

// The saved reports of a type, latest start date first, with empty content.
Result<std::vector<models::report::AiReport>> list_reports(Connection& conn, const std::string& report_type,
                                                           std::int32_t limit);

}  // namespace db::reports
