/*
 * Answers the AI commands in stages: usable settings first, then a valid report type, then data
 * from the database, and only then the chat service. A failing stage returns its error at once, so
 * later ones do not run. Data is collected through with_db, which gives the lock back before the
 * service is called. The streamed commands pass the same stages in the foreground and then give a
 * detached task its own copies to work on. Insights without a stream and the saved reports need
 * the database but no AI settings.
 */
#include "commands/ai.hpp"

#include "ai/config.hpp"
#include "ai/service.hpp"
#include "ai/text.hpp"
#include "db/insights.hpp"
#include "db/reports.hpp"
#include "logging.hpp"

#include <exception>
#include <thread>

namespace commands::ai {

using error::AppError;
namespace aim = ::ai::models;
namespace svc = ::ai::service;

namespace {

// Turns a missing platform into an error, so that callers may dereference the pointer once the
// result holds a value. That is why they write **p, first for the result and then for the pointer.
Result<ports::Platform*> platform_of(Context& ctx) {
    if (!ctx.platform) return error::fail(AppError::other("state not managed: platform"));
    return ctx.platform;
}

// Reads the settings and refuses incomplete ones.
Result<aim::AiConfig> usable_config(Context& ctx) {
    // Success also proves that ctx.platform is not null. The stream commands rely on this when
    // they copy that pointer without a check of their own.
    auto p = platform_of(ctx);
    if (!p) return error::fail(p.error());
    auto config = ::ai::config::get_config(**p);
    if (!config) return error::fail(config.error());
    if (!config->is_complete()) return error::fail(AppError::other(std::string(kNotConfigured)));
    return config;
}

// Runs `f(connection)` under the database lock.
template <class F>
auto with_db(Context& ctx, F&& f) -> decltype(f(std::declval<db::sqlite::Connection&>())) {
    if (!ctx.state) return error::fail(AppError::other("state not managed: AppState"));
    // The guard lives until f has returned, so all of f runs under the lock, and the lock is
    // released on the way out. What f returns must therefore own its data and not refer to the
    // connection. f has to return a Result, since the failures here are returned as the same type.
    auto guard = ctx.state->lock();
    if (!guard) return error::fail(AppError::lock(std::string(kLockFailed) + guard.error().message()));
    return f(guard->conn());
}

Result<void> check_report_type(const std::string& type) {
    // The match is exact, so "Weekly" is refused. Only a 64-byte prefix of a refused type goes
    // into the message, which keeps a very long argument from being echoed whole.
    if (type != "daily" && type != "weekly")
        return error::fail(AppError::invalid_input("不支持的报告类型: " + std::string(::ai::text::prefix_bytes(type, 64))));
    return {};
}

// The service reports failures as plain text, which becomes an AppError here; a successful text is
// moved into a JSON string.
Result<Json> text_answer(svc::ServiceResult<std::string> r) {
    if (!r) return error::fail(AppError::other(r.error()));
    return Json(std::move(*r));
}

// Starts a detached task; its failures never escape.
void detach(Context& ctx, std::function<void()> task) {
    // An exception that left the function of a std::thread would end the whole program through
    // std::terminate. Both handlers are needed, as the second catches what is not derived from
    // std::exception.
    auto guarded = [task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& e) {
            logging::error("ai::service", std::string("[AI] stream task failed: ") + e.what());
        } catch (...) {
            logging::error("ai::service", "[AI] stream task failed");
        }
    };
    // Without a runtime the task gets a thread of its own. Nothing joins it, so whatever the task
    // reaches through a pointer has to live until it is done.
    if (ctx.runtime) ctx.runtime->spawn(std::move(guarded));
    else std::thread(std::move(guarded)).detach();
}

}  // namespace

Result<Json> get_ai_config(Context& ctx) {
    auto p = platform_of(ctx);
    if (!p) return error::fail(p.error());
    auto config = ::ai::config::get_config(**p);
    if (!config) return error::fail(config.error());
    // Incomplete settings are answered as well, unlike in usable_config.
    return config->to_json();
}

Result<Json> set_ai_config(Context& ctx, const aim::AiConfig& config) {
    auto p = platform_of(ctx);
    if (!p) return error::fail(p.error());
    if (auto r = ::ai::config::set_config(**p, config); !r) return error::fail(r.error());
    return Json(nullptr);
}

Result<Json> test_ai_connection(Context& ctx) {
    auto p = platform_of(ctx);
    if (!p) return error::fail(p.error());
    auto config = ::ai::config::get_config(**p);
    if (!config) return error::fail(config.error());
    // Incomplete settings are a failed test, not a failed command: the caller gets a normal result
    // holding the text. Settings that cannot be read are still an error.
    if (!config->is_complete())
        return aim::TestConnectionResult{false, "请先完整配置 API URL、API Key 和模型名称", std::nullopt}.to_json();
    return svc::test_connection(*config).to_json();
}

Result<Json> ai_generate_report(Context& ctx, const ::models::report::GenerateReportInput& input) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    if (auto t = check_report_type(input.report_type); !t) return error::fail(t.error());
    auto data = with_db(ctx, [&](db::sqlite::Connection& c) {
        return db::reports::collect_report_data(c, input.report_type, input.start_date, input.end_date);
    });
    if (!data) return error::fail(data.error());
    return text_answer(svc::generate_report(*config, *data));
}

Result<Json> ai_parse_dump(Context& ctx, const aim::DumpParseContext& context) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    auto items = svc::parse_dump(*config, context);
    if (!items) return error::fail(AppError::other(items.error()));
    return ::models::json::to_json_value(*items);
}

Result<Json> ai_optimize_title(Context& ctx, const aim::OptimizeContext& context) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    return text_answer(svc::optimize_title(*config, context));
}

Result<Json> ai_optimize_notes(Context& ctx, const aim::OptimizeContext& context) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    return text_answer(svc::optimize_notes(*config, context));
}

Result<Json> ai_optimize_progress(Context& ctx, const aim::ProgressOptimizeContext& context) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    return text_answer(svc::optimize_progress(*config, context));
}

Result<Json> ai_generate_report_stream(Context& ctx, const ::models::report::StreamReportInput& input) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    if (auto t = check_report_type(input.report_type); !t) return error::fail(t.error());
    auto data = with_db(ctx, [&](db::sqlite::Connection& c) {
        return db::reports::collect_report_data(c, input.report_type, input.start_date, input.end_date);
    });
    if (!data) return error::fail(data.error());
    ports::Platform* platform = ctx.platform;
    // The task may outlive this call, ctx and input, so it owns the settings, the data and the
    // session id. Only the platform is shared, as a plain pointer, and it must outlive the task.
    detach(ctx, [platform, config = std::move(*config), data = std::move(*data), session = input.session_id] {
        svc::generate_report_stream(*platform, config, data, session);
    });
    return Json(nullptr);
}

Result<Json> ai_generate_insights_stream(Context& ctx, const std::string& session_id) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    const std::string today = db::insights::local_today();
    auto data = with_db(ctx, [&](db::sqlite::Connection& c) { return db::insights::compute_insights(c, today); });
    if (!data) return error::fail(data.error());
    // The answer must be built before the next step moves the data into the task; afterwards data
    // would be left in a moved-from state.
    Json answer = data->to_json();
    ports::Platform* platform = ctx.platform;
    detach(ctx, [platform, config = std::move(*config), data = std::move(*data), session = session_id] {
        svc::generate_insights_stream(*platform, config, data, session);
    });
    return answer;
}

Result<Json> ai_parse_dump_stream(Context& ctx, const aim::DumpParseContext& context, const std::string& session_id) {
    auto config = usable_config(ctx);
    if (!config) return error::fail(config.error());
    ports::Platform* platform = ctx.platform;
    // The context is captured by copy, because a reference to it could dangle once this call has
    // returned.
    detach(ctx, [platform, config = std::move(*config), context, session = session_id] {
        svc::parse_dump_stream(*platform, config, context, session);
    });
    return Json(nullptr);
}

Result<Json> compute_insights(Context& ctx) {
    const std::string today = db::insights::local_today();
    auto data = with_db(ctx, [&](db::sqlite::Connection& c) { return db::insights::compute_insights(c, today); });
    if (!data) return error::fail(data.error());
    return data->to_json();
}

Result<Json> save_ai_report(Context& ctx, const ::models::report::SaveReportInput& input) {
    if (auto t = check_report_type(input.report_type); !t) return error::fail(t.error());
    auto saved = with_db(ctx, [&](db::sqlite::Connection& c) { return db::reports::save_report(c, input); });
    if (!saved) return error::fail(saved.error());
    return saved->to_json();
}

Result<Json> get_ai_report(Context& ctx, const ::models::report::GetReportInput& input) {
    auto found = with_db(ctx, [&](db::sqlite::Connection& c) {
        return db::reports::get_report(c, input.report_type, input.start_date, input.end_date);
    });
    if (!found) return error::fail(found.error());
    // Finding no report is a success answered with null. The result wraps an optional, hence one
    // dereference to test for a report and two to reach it.
    if (!*found) return Json(nullptr);
    return (*found)->to_json();
}

Result<Json> list_ai_reports(Context& ctx, const ::models::report::ListReportsInput& input) {
    auto list = with_db(ctx, [&](db::sqlite::Connection& c) {
        // A missing limit means 10; a given one is passed on unchanged, even 0.
        return db::reports::list_reports(c, input.report_type, input.limit.value_or(10));
    });
    if (!list) return error::fail(list.error());
    return ::models::json::to_json_value(*list);
}

}  // namespace commands::ai
