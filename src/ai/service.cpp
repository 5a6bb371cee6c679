/*
 * Runs the AI features against the chat service: a system and a user message are paired, sent, and
 * the answer is tidied or parsed. Plain features go through run_plain and return a text or an
 * error; streaming ones go through run_stream and report pieces, end and failure as platform
 * events tagged with the session id. A new client is made per call from the given config and the
 * shared options, so set_client_options affects only clients created later. The dump stream
 * rereads its growing buffer to send finished tasks before the answer ends.
 */
#include "ai/service.hpp"

#include "ai/json_repair.hpp"
#include "ai/prompts.hpp"
#include "ai/text.hpp"
#include "logging.hpp"

#include <mutex>

namespace ai::service {

using models::AiConfig;
using models::ParsedAction;

namespace {

constexpr std::string_view kTarget = "ai::service";

// A function-local static is set up on first use, in a thread-safe way, so it does not depend on
// the initialisation order of other source files.
std::mutex& options_mutex() {
    static std::mutex m;
    return m;
}
// Use the reference only while holding options_mutex(), as set_client_options and client_options
// do.
chat::ClientOptions& shared_options() {
    static chat::ClientOptions o;
    return o;
}

void log_error(std::string_view text) { logging::error(kTarget, text); }
void log_info(std::string_view text) { logging::info(kTarget, text); }

struct Request {
    std::string system;
    std::string user;
    std::int32_t max_tokens;
    // Left empty by test_connection, in which case build passes on no temperature.
    std::optional<double> temperature;
};

chat::ChatRequest build(const AiConfig& config, const Request& r) {
    chat::ChatRequest req;
    req.model = config.model_name;
    req.messages = {{"system", r.system}, {"user", r.user}};
    req.max_tokens = r.max_tokens;
    req.temperature = r.temperature;
    return req;
}

// One plain request: the first choice's content, or the failure text.
ServiceResult<std::string> run_plain(const AiConfig& config, const Request& r, std::string_view log_text) {
    auto client = create_client(config);
    // Settings are checked before the request is built, so a bad config ends here with its own
    // message.
    if (auto bad = client.invalid_args()) return std::unexpected("构建请求失败: " + *bad);
    auto answer = client.create(build(config, r));
    if (!answer) {
        log_error(std::string(log_text) + logging::quoted(answer.error()));
        return std::unexpected("AI 请求失败: " + answer.error());
    }
    // No choices at all and a first choice without content are treated alike. Content that is
    // present but empty still counts as success.
    if (answer->choices.empty() || !answer->choices.front().content) return std::unexpected(std::string("AI 未返回有效内容"));
    return std::move(*answer->choices.front().content);
}

// Removes a leading fence (``` with "json", else bare ```), nothing at the end.
std::string_view drop_opening_fence(std::string_view s) {
    // The longer marker is tested first; otherwise "```json[1]" would lose only the backticks and
    // leave "json[1]", which is not JSON.
    if (s.starts_with("```json")) return s.substr(7);
    if (s.starts_with("```")) return s.substr(3);
    return s;
}

// Log texts of one stream, in the order of the steps that fail.
struct StreamLogs {
    std::string_view system, user, request, open, receive;
};

// Opens the stream and hands each content to `on_content`; calls `on_end` at
// the end (with the finish reason the service gave, if any) or emits the error
// through `on_error`. Exactly one of the last two runs.
template <class OnContent, class OnEnd, class OnError>
void run_stream(const AiConfig& config, const Request& r, const StreamLogs& logs, OnContent&& on_content, OnEnd&& on_end,
                OnError&& on_error, std::function<void()> after_open = {}) {
    auto client = create_client(config);
    if (auto bad = client.invalid_args()) {
        log_error(std::string(logs.request) + logging::quoted(*bad));
        on_error("构建请求失败: " + *bad);
        return;
    }
    auto req = build(config, r);
    // A given after_open also marks the dump stream: parse_dump_stream is the one caller that
    // passes it, which is why this text can name that feature.
    if (after_open) log_info("[AI] 倾倒解析流式请求已构建, 准备发送到 API");
    bool opened = false;
    std::optional<std::string> finish_reason;
    auto result = client.create_stream(req, [&](const chat::StreamItem& item) {
        // Fires once, on the first item of whatever kind, so it also runs if that item is already
        // an end or an error.
        if (!opened) {
            opened = true;
            if (after_open) after_open();
        }
        switch (item.kind) {
            case chat::StreamItem::Kind::Chunk:
                // The reason arrives with a chunk but is needed at the end, so it is kept outside
                // the callback; a later one replaces an earlier one. Reason and content are tested
                // separately, since a chunk may hold either or both.
                if (!item.choices.empty() && item.choices.front().finish_reason)
                    finish_reason = item.choices.front().finish_reason;
                if (!item.choices.empty() && item.choices.front().content) on_content(*item.choices.front().content);
                return true;
            // The end and error cases return false because the closing callback has now run;
            // chunks return true to go on reading.
            case chat::StreamItem::Kind::End: on_end(finish_reason); return false;
            case chat::StreamItem::Kind::Error:
                log_error(std::string(logs.receive) + logging::quoted(item.error));
                on_error("流式接收失败: " + item.error);
                return false;
        }
        return false;
    });
    // Handles a failure returned by create_stream itself. Errors inside an open stream arrive as
    // items and are reported above.
    if (!result) {
        log_error(std::string(logs.open) + logging::quoted(result.error()));
        on_error("AI 请求失败: " + result.error());
    }
}

// Serves both reports and insights under the same event names, so a receiver tells two streams
// apart by session id. The done event repeats the whole answer, joined from the chunks and
// untrimmed; the error event carries no partial answer.
void run_text_stream(ports::Platform& platform, const AiConfig& config, const Request& r, const StreamLogs& logs,
                     const std::string& session_id) {
    std::string answer;
    run_stream(
        config, r, logs,
        [&](const std::string& content) {
            answer += content;
            platform.emit("ai-report-chunk", ::models::report::ReportChunkPayload{session_id, content}.to_json());
        },
        [&](const std::optional<std::string>&) { platform.emit("ai-report-done", ::models::report::ReportDonePayload{session_id, answer}.to_json()); },
        [&](const std::string& error) {
            platform.emit("ai-report-error", ::models::report::ReportErrorPayload{session_id, error}.to_json());
        });
}

void emit_item(ports::Platform& platform, const std::string& session_id, const ParsedAction& item, std::uint64_t index) {
    platform.emit("dump-parse-item", models::DumpParseItemPayload{session_id, item, index}.to_json());
}

}  // namespace

void set_client_options(chat::ClientOptions options) {
    std::lock_guard l(options_mutex());
    shared_options() = std::move(options);
}

// Returns a copy made under the lock, so a client can be built without holding it and later
// changes do not reach that copy.
chat::ClientOptions client_options() {
    std::lock_guard l(options_mutex());
    return shared_options();
}

chat::Client create_client(const AiConfig& config) { return chat::Client(config.api_url, config.api_key, client_options()); }

// Trims, drops at most one label, then at most one pair of quotes, so 优化后的标题："Fix login" becomes
// Fix login. The label goes first because quotes following it become the outer characters only
// once it is gone.
std::string clean_ai_output(std::string_view input) {
    std::string_view s = text::trim(input);
    // Labels are listed with both the full-width and the ASCII colon, since the match is exact.
    static constexpr std::string_view kLabels[] = {
        "优化后的任务标题：", "优化后的任务标题:", "优化后的标题：", "优化后的标题:", "优化后的备注：", "优化后的备注:",
        "优化后：",           "优化后:",           "优化标题：",     "优化标题:",     "优化备注：",     "优化备注:",
    };
    for (auto label : kLabels) {
        if (s.starts_with(label)) {
            s = text::trim(s.substr(label.size()));
            break;
        }
    }
    // A lone quote mark is both first and last character; without this test, size() - 2 would wrap
    // round for it.
    if (text::char_count(s) >= 2) {
        if (s.front() == '"' && s.back() == '"') {
            s = text::trim(s.substr(1, s.size() - 2));
        } else if (s.starts_with("\u201C") && s.ends_with("\u201D")) {
            // Each curly quote takes three bytes in UTF-8, hence 3 at the front and 6 in all: “AB”
            // is 8 bytes, and 2 remain.
            s = text::trim(s.substr(3, s.size() - 6));
        }
    }
    return std::string(s);
}

// Trimming first lets both fence tests see the markers even with blank lines around them. A fenced
// "[]" comes back as plain "[]"; the closing fence is removed even if no opening one was found.
std::string strip_code_fence(std::string_view content) {
    std::string_view s = drop_opening_fence(text::trim(content));
    if (s.ends_with("```")) s.remove_suffix(3);
    return std::string(text::trim(s));
}

ServiceResult<std::string> generate_report(const AiConfig& config, const ::models::report::ReportContext& ctx) {
    Request r{prompts::report_system_prompt(ctx.report_type), prompts::report_user_prompt(ctx), 2000, 0.5};
    auto content = run_plain(config, r, "[AI] 报告生成请求失败: ");
    if (!content) return content;
    // A report is only trimmed: it is Markdown, in which labels or quotes may belong to the text,
    // so clean_ai_output is not applied.
    return std::string(text::trim(*content));
}

// All or nothing: the answer is parsed without json_repair, so an answer cut short gives an error
// here, while parse_dump_stream keeps the complete items.
ServiceResult<std::vector<ParsedAction>> parse_dump(const AiConfig& config, const models::DumpParseContext& ctx) {
    Request r{prompts::dump_parse_system_prompt(),
              prompts::dump_parse_user_prompt(ctx.text, ctx.projects, ctx.persons, ctx.today), 2000, 0.3};
    auto content = run_plain(config, r, "[AI] 倾倒解析请求失败: ");
    if (!content) return std::unexpected(content.error());
    auto items = models::parse_actions(strip_code_fence(*content));
    if (!items) {
        // Logs the answer as received, before the fence was stripped; the caller gets just the
        // reader's message.
        log_error("[AI] 解析 JSON 失败: " + items.error() + ", 原始内容: " + logging::quoted(*content, logging::kWhole));
        return std::unexpected("AI 返回的内容无法解析为 JSON: " + items.error());
    }
    return std::move(*items);
}

ServiceResult<std::string> optimize_title(const AiConfig& config, const models::OptimizeContext& ctx) {
    Request r{prompts::title_system_prompt(), prompts::title_user_prompt(ctx.title, ctx.notes, ctx.project_name), 100, 0.3};
    auto content = run_plain(config, r, "[AI] 标题优化请求失败: ");
    if (!content) return content;
    // The cleaned text may be empty if the model sent only a label or quotes; that is returned as
    // success.
    return clean_ai_output(*content);
}

ServiceResult<std::string> optimize_notes(const AiConfig& config, const models::OptimizeContext& ctx) {
    Request r{prompts::notes_system_prompt(), prompts::notes_user_prompt(ctx.title, ctx.notes, ctx.project_name), 500, 0.5};
    auto content = run_plain(config, r, "[AI] 备注优化请求失败: ");
    if (!content) return content;
    return clean_ai_output(*content);
}

ServiceResult<std::string> optimize_progress(const AiConfig& config, const models::ProgressOptimizeContext& ctx) {
    Request r{prompts::progress_system_prompt(),
              prompts::progress_user_prompt(ctx.content, ctx.action_title, ctx.action_notes, ctx.project_name, ctx.history),
              500, 0.3};
    auto content = run_plain(config, r, "[AI] 进度记录优化请求失败: ");
    if (!content) return content;
    return clean_ai_output(*content);
}

// Sends a tiny real request, which exercises address, key and model together. An answer of any
// content counts as success; the text is not compared with "OK".
models::TestConnectionResult test_connection(const AiConfig& config) {
    auto client = create_client(config);
    if (auto bad = client.invalid_args()) return {false, "请求构建失败: " + *bad, std::nullopt};
    auto answer = client.create(build(config, {"You are a helpful assistant.", "Say 'OK' in one word.", 10, std::nullopt}));
    if (!answer) return {false, "连接失败: " + answer.error(), std::nullopt};
    // Reports the model name given in the answer, which need not be spelled like the configured
    // one.
    return {true, "连接成功", answer->model};
}

// Uses the same messages and limits as generate_report, but returns nothing: success and failure
// alike reach the caller as events.
void generate_report_stream(ports::Platform& platform, const AiConfig& config, const ::models::report::ReportContext& ctx,
                            const std::string& session_id) {
    Request r{prompts::report_system_prompt(ctx.report_type), prompts::report_user_prompt(ctx), 2000, 0.5};
    run_text_stream(platform, config, r,
                    {"[AI] 构建系统消息失败: ", "[AI] 构建用户消息失败: ", "[AI] 构建流式请求失败: ",
                     "[AI] 创建流式请求失败: ", "[AI] 流式接收出错: "},
                    session_id);
}

void generate_insights_stream(ports::Platform& platform, const AiConfig& config, const ::models::insight::InsightsData& data,
                              const std::string& session_id) {
    // The answer limit is 800 tokens against 2000 for a report, in line with the shorter summary
    // that the prompt asks for.
    Request r{prompts::insights_system_prompt(), prompts::insights_user_prompt(data), 800, 0.5};
    run_text_stream(platform, config, r,
                    {"[AI] 构建洞察系统消息失败: ", "[AI] 构建洞察用户消息失败: ", "[AI] 构建洞察流式请求失败: ",
                     "[AI] 创建洞察流式请求失败: ", "[AI] 洞察流式接收出错: "},
                    session_id);
}

// Sends tasks while the answer is still arriving, then reads the complete text once more at the
// end. The callbacks hold references to buffer and sent, so they must have finished before this
// function returns.
void parse_dump_stream(ports::Platform& platform, const AiConfig& config, const models::DumpParseContext& ctx,
                       const std::string& session_id) {
    // User texts go to the log quoted and cut short: a newline must not forge a line.
    log_info("[AI] 倾倒解析流式开始, sessionId=" + logging::quoted(session_id, 64) +
             ", text=" + logging::quoted(ctx.text, 50));
    Request r{prompts::dump_parse_system_prompt(),
              prompts::dump_parse_user_prompt(ctx.text, ctx.projects, ctx.persons, ctx.today), 2000, 0.3};
    std::string buffer;
    // Both the number of items already emitted and the index of the next one. It never goes down.
    std::uint64_t sent = 0;
    auto on_content = [&](const std::string& content) {
        buffer += content;
        // The whole buffer is read again for each piece, as a piece may end in the middle of a key
        // or a fence. fix_json closes what is still open so that the JSON reader accepts it.
        std::string repaired = json_repair::fix_json(drop_opening_fence(text::trim_start(buffer)));
        auto items = models::parse_actions(repaired);
        // Text that cannot be read yet is no error at this stage; the next piece gets another try.
        if (!items) return;
        // The last item read may still be growing; send only those before it.
        std::uint64_t n = items->size();
        // With 3 items read and 1 sent, k is 2: item 1 goes out, sent becomes 2, and the third
        // waits for a fourth or for the end. The test for 0 keeps the unsigned n - 1 from
        // wrapping.
        std::uint64_t k = n == 0 ? 0 : n - 1;
        for (std::uint64_t j = sent; j < k; ++j) emit_item(platform, session_id, (*items)[j], j);
        // A later reading may yield fewer items; lowering sent then would emit the same indexes
        // twice.
        if (k > sent) sent = k;
    };
    auto on_end = [&](const std::optional<std::string>& finish_reason) {
        log_info("[AI] 倾倒解析流式接收完毕, buffer长度=" + std::to_string(buffer.size()) + ", 已发送" +
                 std::to_string(sent) + "条");
        // Repair starts from the stripped text, not the raw buffer, so that removing a fence does
        // not look like a cut in the comparison below.
        const std::string answer = strip_code_fence(buffer);
        json_repair::Cut cut;
        std::string repaired = json_repair::fix_json(answer, &cut);
        log_info("[AI] 倾倒解析最终 fix_json 结果: " + logging::quoted(repaired, 200));
        // An answer that had to be closed, or that the service stopped at its length
        // limit, was cut short: what came through counts, and the user is told.
        const bool cut_short = repaired != answer || finish_reason == "length";
        auto items = models::parse_actions(repaired);
        // The item the cut fell into is left out when its title was cut (it would
        // pass for a whole one) or when it cannot be read; the items before it stand.
        if (cut.open_item && (cut.cut_member == "title" || !items)) {
            // Keeps the text before the open item and closes it again. In
            // [{"title":"A"},{"title":"B the second item opens at offset 15, so the first 15
            // characters stay and the result holds just A.
            auto before = models::parse_actions(json_repair::fix_json(std::string_view(answer).substr(0, *cut.open_item)));
            // If the shortened text cannot be read either, the first result stands, be it items or
            // an error.
            if (before) items = std::move(before);
        }
        if (!items) {
            log_error("[AI] 倾倒解析最终 JSON 解析失败: " + items.error() + ", 原始内容: " + logging::quoted(buffer, logging::kWhole));
            // Tasks emitted earlier are not taken back; the error event just ends the session in
            // place of the done event.
            platform.emit("dump-parse-error",
                          models::DumpParseErrorPayload{session_id, "AI 返回的内容无法解析为 JSON: " + items.error()}.to_json());
            return;
        }
        std::uint64_t total = items->size();
        // The counts are unsigned, so the subtraction is made only when total is larger; otherwise
        // it would wrap to a huge number.
        log_info("[AI] 倾倒解析最终解析成功, 共" + std::to_string(total) + "条, 待发送" +
                 std::to_string(total > sent ? total - sent : 0) + "条");
        if (cut_short)
            log_info("[AI] 倾倒解析回答被截断, finish_reason=" + logging::quoted(finish_reason.value_or(""), 32) + ", 收到" +
                     std::to_string(total) + "条");
        // Sends what was held back, at least the last item in a normal run: with 3 items and sent
        // at 2, index 2 goes out now. The done event comes after the loop, so a receiver has the
        // items before it sees the total.
        for (std::uint64_t j = sent; j < total; ++j) emit_item(platform, session_id, (*items)[j], j);
        platform.emit("dump-parse-done", models::DumpParseDonePayload{session_id, total, cut_short}.to_json());
    };
    auto on_error = [&](const std::string& error) {
        platform.emit("dump-parse-error", models::DumpParseErrorPayload{session_id, error}.to_json());
    };
    // The last argument is what makes run_stream write its two extra log entries, one before
    // sending and one at the first item.
    run_stream(config, r,
               {"[AI] 构建倾倒解析系统消息失败: ", "[AI] 构建倾倒解析用户消息失败: ", "[AI] 构建倾倒解析流式请求失败: ",
                "[AI] 创建倾倒解析流式请求失败: ", "[AI] 倾倒解析流式接收出错: "},
               on_content, on_end, on_error, [] { log_info("[AI] 倾倒解析流式连接已建立"); });
}

}  // namespace ai::service
