/*
 * Builds the texts sent to the chat model: Chinese system messages that set role, output format
 * and rules, and user messages that lay out the caller's data in labelled sections. System
 * messages are joined from lists of lines, while user messages grow by appending to one string,
 * with fallback words for missing values. Nothing here sends a request or keeps state between
 * calls. The JSON keys named in the dump prompt must stay in step with those of ParsedAction,
 * since the answer is read back into that type.
 */
#include "ai/prompts.hpp"

#include "db/periods.hpp"

#include <charconv>
#include <cmath>
#include <initializer_list>

namespace ai::prompts {

namespace {

// The newline goes in front of each line but the first, so the result has none at its end and an
// empty entry makes a blank line: "a", "", "b" gives a, a blank line, then b.
std::string join_lines(std::initializer_list<std::string_view> lines) {
    std::string out;
    bool first = true;
    for (auto l : lines) {
        // A flag rather than a test for empty output: if the first line were itself empty, the
        // test would swallow its newline.
        if (!first) out += '\n';
        out += l;
        first = false;
    }
    return out;
}

// Treats a missing value and an empty text alike. The builders use it where the whole line is to
// be dropped or replaced, whereas or_text replaces only a missing value.
bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

template <class I>
std::string num(I v) {
    // Takes the differing integer types of counts, ids and list sizes; fractional averages go
    // through one_decimal instead.
    return std::to_string(v);
}

// Only a missing value takes the fallback. A project name that is present but empty stays empty
// and prints as "[]".
std::string or_text(const std::optional<std::string>& s, std::string_view fallback) { return s ? *s : std::string(fallback); }

// A stored UTC stamp as the user's local time; any other text as it stands.
std::string local_or_text(const std::optional<std::string>& s, std::string_view fallback) {
    if (!s) return std::string(fallback);
    auto local = db::periods::local_stamp(*s);
    return local ? *local : *s;
}

}  // namespace

// Both results are string literals, so the returned view stays valid after the call. The
// comparison is exact: "Daily" with a capital gives 周报.
std::string_view report_kind(std::string_view report_type) { return report_type == "daily" ? "日报" : "周报"; }

// The type changes just the kind word in the opening line; the five sections asked for are the
// same for daily and weekly reports. They draw on the data blocks that report_user_prompt writes.
std::string report_system_prompt(std::string_view report_type) {
    std::string first = "你是一个高效的工作复盘助手。根据用户提供的任务管理数据，生成结构化的" +
                        std::string(report_kind(report_type)) + "。";
    return join_lines({
        first,
        "",
        "输出格式要求（使用 Markdown）：",
        "",
        "## 总结",
        "用 2-3 句话概括这段时间的主要工作重心和整体节奏。",
        "",
        "## 完成的工作",
        "按项目分组列出已完成的任务。如果有相关进度记录，在任务下简要提及关键进展。没有完成任务时写\"无\"。",
        "",
        "## 新增的任务",
        "按项目分组列出新增的任务，反映工作输入。没有新增任务时写\"无\"。",
        "",
        "## 阻塞与等待",
        "列出当前所有活跃的阻塞器和等待事项，标注持续时间。对每个活跃阻塞项，分析其紧迫程度（是否超期、阻塞时间是否过长），并给出具体建议。没有时写\"无\"。",
        "",
        "## 洞察与建议",
        "基于数据给出 2-3 条观察和建议：",
        "- 效率模式（哪个项目产出最多、任务完成节奏）",
        "- 风险提示（长期阻塞、等待超时、任务积压）",
        "- 行动建议（建议下一步优先处理什么）",
        "",
        "规则：",
        "- 使用 Markdown 格式",
        "- 保持客观、简洁",
        "- 基于数据分析，不要臆造信息",
        "- 如果某个时间段数据很少，如实反映即可",
        "- 用中文输出",
    });
}

// The rule to cite project names and day counts depends on insights_user_prompt, which writes
// those figures into its risk lists.
std::string insights_system_prompt() {
    return join_lines({
        "你是一个项目管理顾问。根据用户提供的结构化工作数据，生成简洁的洞察总结。",
        "",
        "输出格式要求（使用 Markdown）：",
        "",
        "## 现状概括",
        "用 2-3 句话总结当前工作状态和整体节奏。",
        "",
        "## 关键发现",
        "列出 2-3 个最值得注意的模式或问题，每条附具体数据。",
        "",
        "## 行动建议",
        "针对发现给出 2-3 条具体可执行的建议。",
        "",
        "规则：",
        "- 使用 Markdown 格式",
        "- 基于数据说话，不要臆造信息",
        "- 建议要具体（引用项目名、天数等），不要泛泛而谈",
        "- 如果数据显示一切正常，如实反映",
        "- 用中文输出",
    });
}

// The key names, status words and date form given here are the contract for the reply, which goes
// to parse_actions. The closing demand for a bare array matters because surrounding prose would
// not be JSON; a code fence is tolerated, as the service strips it.
std::string dump_parse_system_prompt() {
    return join_lines({
        "你是一个任务解析助手。将用户的一段随意输入解析为多条结构化任务。",
        "",
        "规则：",
        "- 从用户文本中识别出所有隐含的任务/待办事项",
        "- 每条任务的标题以动词开头（如：修复、实现、设计、调研、联系、准备、完成、更新、审核、跟进）",
        "- 标题保持简短（不超过 30 个字）",
        "- 只从用户原文中提取信息，不要臆造",
        "- 不确定的字段设为 null",
        "",
        "字段说明（注意使用 camelCase 格式）：",
        "- title: 清晰、可执行的任务标题",
        "- projectId: 匹配到的项目 ID（根据提供的项目列表语义匹配），不确定则 null",
        "- status: \"inbox\"（模糊想法）| \"ready\"（有明确下一步）| \"waiting\"（等待他人），默认 \"inbox\"",
        "- energy: \"high\"（大任务/复杂）| \"medium\"（一般任务）| \"low\"（小事/快速处理）",
        "- dueDate: 截止日期（YYYY-MM-DD 格式），从文本中提取\"周五前\"、\"月底\"等时间表述，null 则无",
        "- plannedDate: 计划执行日期（YYYY-MM-DD 格式），从\"明天做\"、\"下周一\"等表述提取，null 则无",
        "- waitingForPersonId: 等待的人员 ID（根据提供的人员列表匹配），不确定则 null",
        "- notes: 原文中有补充信息但不适合放标题的内容，null 则无",
        "",
        "【重要】你的回复必须是一个纯 JSON 数组，不要包含 ```json 标记、解释或其他任何额外内容。",
    });
}

// The reply is used directly as the new title, hence the ban on prefixes and quotes.
// clean_ai_output still removes the common ones if the model adds them.
std::string title_system_prompt() {
    return join_lines({
        "你是一个任务管理助手。将用户的任务标题改写为清晰、简洁、可执行的动作描述。",
        "",
        "规则：",
        "- 以动词开头（如：修复、实现、设计、调研、联系、准备、完成、更新、审核）",
        "- 保持简短（不超过 30 个字）",
        "- 保留用户原始意图，不要臆造信息",
        "- 如果提供了备注或项目名称，利用它们来理解上下文",
        "- 如果原标题已经足够清晰，保持不变",
        "",
        "【重要】你的回复必须只包含优化后的标题文本本身，不要包含任何前缀（如\"优化后的标题：\"）、引号、解释或其他额外内容。",
    });
}

// Short notes may be extended with questions or points to confirm, so an empty note is still
// usable input; notes_user_prompt marks it as （空）.
std::string notes_system_prompt() {
    return join_lines({
        "你是一个任务管理助手。优化任务的备注/描述，使其更加结构化和有用。",
        "",
        "规则：",
        "- 保留用户原始信息，不要臆造新内容",
        "- 将零散信息组织为清晰的结构（如步骤、要点）",
        "- 如果备注过于简短，根据标题和项目上下文适当补充提示性问题或待确认事项",
        "- 使用简洁的要点格式，避免冗长段落",
        "- 使用纯文本格式，不要使用 Markdown 语法",
        "",
        "【重要】你的回复必须只包含优化后的备注文本本身，不要包含任何前缀（如\"优化后的备注：\"）、引号、解释或其他额外内容。",
    });
}

// Narrower than the notes prompt: wording may be improved, but no questions or new points are
// invited.
std::string progress_system_prompt() {
    return join_lines({
        "你是一个任务管理助手。润色用户的进度记录，使其更加清晰流畅。",
        "",
        "规则：",
        "- 保留用户原始信息和意图，不要臆造新内容",
        "- 修正语法错误和不通顺的表达",
        "- 适当改善措辞，使表达更加专业简洁",
        "- 如果内容已经很好，保持不变",
        "- 使用纯文本格式，不要使用 Markdown 语法",
        "",
        "【重要】你的回复必须只包含优化后的进度记录文本本身，不要包含任何前缀、引号、解释或其他额外内容。",
    });
}

// The list blocks share one pattern: a heading, then either the empty marker or the entries.
// Stating emptiness outright lets the model tell "no data" from a heading whose content went
// missing, and fits the system prompt's rule to write 无.
std::string report_user_prompt(const ::models::report::ReportContext& ctx) {
    const std::string kind(report_kind(ctx.report_type));
    const std::string no_project = "未分配项目";
    // Ends with its own newline, as the entries do, so the blank line added after a block comes
    // out the same for empty and filled lists.
    const std::string none = "（无）\n";
    const auto& s = ctx.status_summary;
    std::string out;
    out += "请生成 " + kind + " (" + ctx.start_date + " ~ " + ctx.end_date + ")\n\n";
    // The first two counts are labelled as belonging to the report period, the other five as the
    // current state, so the two groups need not add up.
    out += "【状态概览】\n期间完成: " + num(s.completed_count) + " 项 | 期间新增: " + num(s.created_count) +
           " 项\n当前状态: 收件箱 " + num(s.inbox_count) + " | 待办 " + num(s.ready_count) + " | 进行中 " +
           num(s.doing_count) + " | 阻塞 " + num(s.blocked_count) + " | 等待 " + num(s.waiting_count) + "\n\n";

    out += "【已完成的任务】\n";
    if (ctx.completed_actions.empty()) out += none;
    // An entry without a project reads "- [未分配项目] Fix login"; the entries keep the order of the
    // list, with no grouping done here.
    for (const auto& a : ctx.completed_actions) out += "- [" + or_text(a.project_name, no_project) + "] " + a.title + "\n";
    out += "\n";

    out += "【新增的任务】\n";
    if (ctx.created_actions.empty()) out += none;
    for (const auto& a : ctx.created_actions) out += "- [" + or_text(a.project_name, no_project) + "] " + a.title + "\n";
    out += "\n";

    out += "【进度记录】\n";
    if (ctx.progress_items.empty()) out += none;
    for (const auto& p : ctx.progress_items)
        out += "- [" + or_text(p.project_name, no_project) + "] " + p.action_title + " → " + p.content + "\n";
    out += "\n";

    out += "【新增阻塞器】\n";
    if (ctx.new_blockers.empty()) out += none;
    // A blocker from this list may already be closed, so its state is written out. resolved_at is
    // tested only for presence; its time is not printed.
    for (const auto& b : ctx.new_blockers)
        out += "- " + b.description + " (类型: " + b.blocker_type + ", 状态: " + (b.resolved_at ? "已解决" : "未解决") +
               ") → 影响任务: " + b.action_title + "\n";
    out += "\n";

    out += "【已解决阻塞器】\n";
    if (ctx.resolved_blockers.empty()) out += none;
    for (const auto& b : ctx.resolved_blockers) out += "- " + b.description + " → 影响任务: " + b.action_title + "\n";
    out += "\n";

    out += "【当前活跃阻塞（快照）】\n";
    if (ctx.active_blockers.empty()) out += none;
    for (const auto& b : ctx.active_blockers) {
        // A blocker of type "action" with a known title is explained by the task it waits for, for
        // example 依赖「Deploy」. Both conditions are needed, as the title is dereferenced; other
        // cases fall back to the description.
        std::string reason = b.blocker_type == "action" && b.blocking_action_title
                                 ? "依赖「" + *b.blocking_action_title + "」"
                                 : b.description;
        out += "- [" + or_text(b.project_name, no_project) + "] " + b.action_title + " — 阻塞 " + num(b.blocked_days) +
               " 天\n";
        // Two leading spaces make this line a continuation of the entry above instead of a new
        // one.
        out += "  类型: " + b.blocker_type + " | 原因: " + reason + " | 预期解决: " +
               or_text(b.expected_resolve_date, "未设定") + "\n";
    }
    out += "\n";

    out += "【等待中的事项】\n";
    if (ctx.waiting_items.empty()) out += none;
    // The start of the wait is shown in local time. A missing person prints as 未知 and a missing
    // start as 未知时间.
    for (const auto& w : ctx.waiting_items)
        out += "- " + w.title + " (等待: " + or_text(w.person_name, "未知") + ", 自: " +
               local_or_text(w.waiting_since, "未知时间") + ")\n";

    // Begins with a newline because the waiting block, unlike the earlier ones, does not add its
    // own blank line.
    out += "\n请基于以上数据生成" + kind + "。";
    return out;
}

std::string one_decimal(double v) {
    char buf[64];
    // to_chars ignores the locale, so the separator is a point everywhere: 3.14159 gives "3.1" and
    // 2 gives "2.0".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero; the end of the text comes from r.ptr.
    return std::string(buf, r.ptr);
}

// Writes four parts: risks, project health, recent progress and efficiency. The risk lists need no
// empty marker, because their headings carry the list size and simply show 0.
std::string insights_user_prompt(const ::models::insight::InsightsData& data) {
    const std::string unassigned = "未分配";
    const auto& r = data.risks;
    std::string out = "请基于以下工作数据生成洞察总结。\n\n";
    out += "【风险与瓶颈 - 实时状态】\n";
    out += "Inbox 积压: " + num(r.inbox_count) + " 项\n";
    // The day limits in these headings are only words: nothing here filters by age. They must
    // agree with the rule by which the lists were filled, or the model is told the wrong
    // threshold.
    out += "长期阻塞任务 (>7天): " + num(r.long_blocked_actions.size()) + " 项\n";
    for (const auto& b : r.long_blocked_actions)
        out += "  - [" + or_text(b.project_name, unassigned) + "] " + b.title + " (阻塞 " + num(b.blocked_days) +
               " 天, 类型: " + b.blocker_type + ", 原因: " + b.blocker_description + ")\n";
    out += "过期任务: " + num(r.overdue_actions.size()) + " 项\n";
    for (const auto& o : r.overdue_actions)
        out += "  - [" + or_text(o.project_name, unassigned) + "] " + o.title + " (过期 " + num(o.overdue_days) + " 天)\n";
    out += "停滞项目 (>14天无活动): " + num(r.stale_projects.size()) + " 个\n";
    for (const auto& s : r.stale_projects)
        out += "  - " + s.project_name + " (" + num(s.days_since_activity) + "天无活动)\n";
    out += "长期等待 (>7天): " + num(r.long_waiting_actions.size()) + " 项\n";
    for (const auto& w : r.long_waiting_actions)
        out += "  - " + w.title + " (等待: " + or_text(w.person_name, "未知") + ", " + num(w.waiting_days) + " 天)\n";

    out += "\n";
    out += "【项目健康度 - 最近14天】\n";
    if (data.project_health.empty()) out += "（无活跃项目）\n";
    for (const auto& p : data.project_health) {
        // Any trend word other than "up" or "down" is drawn as the flat arrow.
        std::string arrow = p.trend == "up" ? "↑" : (p.trend == "down" ? "↓" : "→");
        out += "- " + p.project_name + " [" + p.health_status + "]: 完成 " + num(p.completed_count) + ", 新增 " +
               num(p.created_count) + ", 阻塞 " + num(p.blocked_count) + ", 进度记录 " + num(p.progress_count) +
               ", 趋势 " + arrow + " (上期完成 " + num(p.prev_completed_count) + ")\n";
    }

    out += "\n";
    out += "【近期进度记录 - 最近14天】\n";
    if (data.recent_progress.empty()) out += "（无）\n";
    for (const auto& p : data.recent_progress) {
        // Characters 5 to 9 of a stamp that starts YYYY-MM-DD are MM-DD. The size test makes sure
        // that all five exist; a shorter text is printed whole.
        std::string day = p.occurred_at.size() > 9 ? p.occurred_at.substr(5, 5) : p.occurred_at;
        out += "- [" + or_text(p.project_name, unassigned) + "] " + p.action_title + " → " + p.content + " (" + day + ")\n";
    }

    out += "\n";
    out += "【效率模式 - 最近30天】\n";
    out += "完成分布: ";
    // Monday comes first, so weekday_distribution[0] has to be Monday's count, and seven entries
    // must be there to read.
    static constexpr std::string_view kDays[7] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    const auto& e = data.efficiency;
    for (size_t i = 0; i < 7; ++i) {
        if (i) out += ", ";
        out += std::string(kDays[i]) + " " + num(e.weekday_distribution[i]) + "项";
    }
    out += "\n";
    out += "周吞吐量趋势: ";
    // The arrow goes only between weeks: W1 with 3 and W2 with 5 give "W1: 3项 → W2: 5项". The weeks
    // are taken in list order, so they must arrive oldest first to read as a trend.
    for (size_t i = 0; i < e.weekly_throughput.size(); ++i) {
        if (i) out += " → ";
        out += e.weekly_throughput[i].week_label + ": " + num(e.weekly_throughput[i].count) + "项";
    }
    out += "\n";
    out += "平均任务生命周期: " + one_decimal(e.avg_lifecycle_days) + " 天\n";
    out += "阻塞器平均解决时间: " + one_decimal(e.avg_blocker_resolve_days) + " 天\n";
    out += "完成 vs 放弃: " + num(e.done_count) + " : " + num(e.dropped_count) + "\n";
    out += "\n请基于以上数据生成洞察总结。";
    return out;
}

// With neither notes nor project, the message is just the title line, a blank line and the
// request.
std::string title_user_prompt(const std::string& title, const std::optional<std::string>& notes,
                              const std::optional<std::string>& project_name) {
    std::string out = "任务标题：" + title;
    if (present(notes)) out += "\n备注：" + *notes;
    if (present(project_name)) out += "\n所属项目：" + *project_name;
    out += "\n\n请优化这个任务标题。";
    return out;
}

std::string notes_user_prompt(const std::string& title, const std::optional<std::string>& notes,
                              const std::optional<std::string>& project_name) {
    std::string out = "任务标题：" + title;
    // Unlike the title prompt, missing notes are stated instead of skipped: the notes are what is
    // being improved, so the model must know that it starts from nothing.
    out += present(notes) ? "\n当前备注：" + *notes : std::string("\n当前备注：（空）");
    if (present(project_name)) out += "\n所属项目：" + *project_name;
    out += "\n\n请优化这个任务的备注。";
    return out;
}

std::string progress_user_prompt(const std::string& content, const std::string& action_title,
                                 const std::optional<std::string>& action_notes,
                                 const std::optional<std::string>& project_name, const std::vector<std::string>& history) {
    std::string out = "所属任务：" + action_title;
    if (present(action_notes)) out += "\n任务备注：" + *action_notes;
    if (present(project_name)) out += "\n所属项目：" + *project_name;
    // The heading and list appear only when there are earlier records, so a first record carries
    // no empty section.
    if (!history.empty()) {
        out += "\n\n历史进度记录：";
        // Numbers start at 1, so history[0] is printed as "1.".
        for (size_t i = 0; i < history.size(); ++i) out += "\n" + num(i + 1) + ". " + history[i];
    }
    // The text to polish comes after all context and under its own heading, which keeps it apart
    // from the earlier records.
    out += "\n\n需要优化的进度记录：\n" + content;
    out += "\n\n请润色这条进度记录。";
    return out;
}

std::string dump_parse_user_prompt(const std::string& text, const std::vector<ai::models::DumpProjectInfo>& projects,
                                   const std::vector<ai::models::DumpPersonInfo>& persons, const std::string& today) {
    // Without the current date the model could not turn phrases such as 明天做 into the YYYY-MM-DD
    // values that the system prompt asks for.
    std::string out = "今天日期：" + today + "\n\n";
    out += "【可用项目列表】\n";
    if (projects.empty()) out += "（无项目）\n";
    for (const auto& p : projects) {
        // The id is what the model should return; the name and description are what it matches the
        // user's words against.
        out += "- ID:" + num(p.id) + " 名称:" + p.name;
        if (present(p.description)) out += " 描述:" + *p.description;
        out += "\n";
    }
    out += "\n";
    out += "【可用人员列表】\n";
    if (persons.empty()) out += "（无人员）\n";
    for (const auto& p : persons) out += "- ID:" + num(p.id) + " 名称:" + p.name + "\n";
    out += "\n";
    // The user's text goes in unchanged, between its label and the closing request.
    out += "【用户输入】\n" + text + "\n\n";
    out += "请将以上输入解析为结构化任务 JSON 数组。";
    return out;
}

}  // namespace ai::prompts
