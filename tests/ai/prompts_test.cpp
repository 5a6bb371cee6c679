/*
 * These tests pin the exact wording of the Chinese prompts sent to the model. The system prompts
 * are checked by line count, first line and last line, with two inner lines searched for. The user
 * prompts are built from hand-filled records and mostly compared whole, so a changed space, blank
 * line or placeholder fails a test. Tests that show a wait's start set the time zone first,
 * because that text depends on the process's local zone. The last test covers the one-decimal
 * number format on its own.
 */
#include "ai/prompts.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ai::prompts;

namespace {

// Counts line breaks plus one, so a text without a final newline gives its true number of lines.
// An empty string counts as 1, and a trailing newline would add one more.
size_t lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n') + 1; }

// The type "monthly" is given the weekly opening line, which shows that a type other than "daily"
// need not be known to get a usable prompt.
TEST(SystemPrompts, ShapeAndKeyLines) {
    struct Case {
        std::string text;
        size_t lines;
        std::string first;
        std::string last;
    } cases[] = {
        {report_system_prompt("daily"), 28, "你是一个高效的工作复盘助手。根据用户提供的任务管理数据，生成结构化的日报。", "- 用中文输出"},
        {report_system_prompt("monthly"), 28, "你是一个高效的工作复盘助手。根据用户提供的任务管理数据，生成结构化的周报。", "- 用中文输出"},
        {insights_system_prompt(), 19, "你是一个项目管理顾问。根据用户提供的结构化工作数据，生成简洁的洞察总结。", "- 用中文输出"},
        {dump_parse_system_prompt(), 20, "你是一个任务解析助手。将用户的一段随意输入解析为多条结构化任务。",
         "【重要】你的回复必须是一个纯 JSON 数组，不要包含 ```json 标记、解释或其他任何额外内容。"},
        {title_system_prompt(), 10, "你是一个任务管理助手。将用户的任务标题改写为清晰、简洁、可执行的动作描述。",
         "【重要】你的回复必须只包含优化后的标题文本本身，不要包含任何前缀（如\"优化后的标题：\"）、引号、解释或其他额外内容。"},
        {notes_system_prompt(), 10, "你是一个任务管理助手。优化任务的备注/描述，使其更加结构化和有用。",
         "【重要】你的回复必须只包含优化后的备注文本本身，不要包含任何前缀（如\"优化后的备注：\"）、引号、解释或其他额外内容。"},
        {progress_system_prompt(), 10, "你是一个任务管理助手。润色用户的进度记录，使其更加清晰流畅。",
         "【重要】你的回复必须只包含优化后的进度记录文本本身，不要包含任何前缀、引号、解释或其他额外内容。"},
    };
    for (const auto& c : cases) {
        // The first line is streamed into each failure message because the loop gives no other
        // clue to which prompt failed.
        EXPECT_EQ(lines(c.text), c.lines) << c.first;
        // Adding the newline makes this a test of the entire first line, so extra words after the
        // expected text fail.
        EXPECT_TRUE(c.text.starts_with(c.first + "\n")) << c.first;
        // The last line must start after a newline and end the text, so a trailing newline in the
        // prompt fails here.
        EXPECT_TRUE(c.text.ends_with("\n" + c.last)) << c.first;
    }
    // The newlines on both sides of the searched text prove that it stands as a full line of its
    // own.
    EXPECT_NE(report_system_prompt("daily").find("\n按项目分组列出新增的任务，反映工作输入。没有新增任务时写\"无\"。\n"),
              std::string::npos);
    EXPECT_NE(dump_parse_system_prompt().find(
                  "\n- status: \"inbox\"（模糊想法）| \"ready\"（有明确下一步）| \"waiting\"（等待他人），默认 \"inbox\"\n"),
              std::string::npos);
}

// Only the type and dates are set, so the zero counts come from the record's defaults. Each empty
// list must still print its heading, followed by （无）, rather than vanish from the prompt.
TEST(ReportUserPrompt, EmptyDailyContext) {
    models::report::ReportContext ctx;
    ctx.report_type = "daily";
    ctx.start_date = ctx.end_date = "2024-03-10";
    const std::string expected =
        "请生成 日报 (2024-03-10 ~ 2024-03-10)\n"
        "\n"
        "【状态概览】\n"
        "期间完成: 0 项 | 期间新增: 0 项\n"
        "当前状态: 收件箱 0 | 待办 0 | 进行中 0 | 阻塞 0 | 等待 0\n"
        "\n"
        "【已完成的任务】\n（无）\n\n"
        "【新增的任务】\n（无）\n\n"
        "【进度记录】\n（无）\n\n"
        "【新增阻塞器】\n（无）\n\n"
        "【已解决阻塞器】\n（无）\n\n"
        "【当前活跃阻塞（快照）】\n（无）\n\n"
        "【等待中的事项】\n（无）\n"
        "\n"
        "请基于以上数据生成日报。";
    EXPECT_EQ(report_user_prompt(ctx), expected);
    // This counts the expected literal, which the line above has already shown to equal the
    // output.
    EXPECT_EQ(lines(expected), 28u);
}

// The wait's start is a stored UTC stamp; the message gives it in local time.
TEST(ReportUserPrompt, FullWeeklyContext) {
    using namespace models::report;
    // The zone must be set before the prompt is built. At UTC+8 the stored 2024-03-01 20:00:00
    // becomes 2024-03-02 04:00:00, so the date changes as well as the hour.
    testing_support::ScopedTz tz("Asia/Shanghai");
    ReportContext ctx;
    ctx.report_type = "weekly";
    ctx.start_date = "2024-03-04";
    ctx.end_date = "2024-03-10";
    // The second entry has no project and must be shown under 未分配项目 instead of an empty pair of
    // brackets.
    ctx.completed_actions = {{"发布", std::string("Alpha"), "x"}, {"清理", std::nullopt, "y"}};
    ctx.created_actions = {{"新任务", std::nullopt, "z"}};
    ctx.progress_items = {{"做了一半", "写文档", std::string("Beta"), "2024-03-08"}};
    // The last value decides the status shown: one that is present gives 已解决, and nullopt gives
    // 未解决.
    ctx.new_blockers = {{"等回复", "发布", "external", std::string("c"), std::string("r")},
                        {"缺资源", "清理", "resource", std::string("c"), std::nullopt}};
    ctx.resolved_blockers = {{"等回复", "发布", "external", std::string("c"), std::string("r")}};
    // The first entry names a task it depends on, so its reason reads 依赖「写方案」 and its own
    // description 依赖描述 is not printed. The second has no such task and shows its description. A
    // negative day count is printed as it is, here -2, and a missing expected date becomes 未设定.
    ctx.active_blockers = {
        {"依赖描述", "action", "上线", std::string("Alpha"), 6, std::nullopt, std::string("写方案"), "c"},
        {"外部原因", "action", "联调", std::nullopt, -2, std::string("2024-03-20"), std::nullopt, "c"},
    };
    // A missing person and a missing start have different placeholders, 未知 and 未知时间.
    ctx.waiting_items = {{"等报价", std::nullopt, std::nullopt}, {"等审批", std::string("Ann"), std::string("2024-03-01 20:00:00")}};
    // Seven different numbers are used so that two swapped counters cannot go unnoticed.
    ctx.status_summary = {2, 1, 3, 4, 5, 6, 7};
    const std::string expected =
        "请生成 周报 (2024-03-04 ~ 2024-03-10)\n\n"
        "【状态概览】\n期间完成: 2 项 | 期间新增: 1 项\n当前状态: 收件箱 3 | 待办 4 | 进行中 5 | 阻塞 6 | 等待 7\n\n"
        "【已完成的任务】\n- [Alpha] 发布\n- [未分配项目] 清理\n\n"
        "【新增的任务】\n- [未分配项目] 新任务\n\n"
        "【进度记录】\n- [Beta] 写文档 → 做了一半\n\n"
        "【新增阻塞器】\n- 等回复 (类型: external, 状态: 已解决) → 影响任务: 发布\n"
        "- 缺资源 (类型: resource, 状态: 未解决) → 影响任务: 清理\n\n"
        "【已解决阻塞器】\n- 等回复 → 影响任务: 发布\n\n"
        "【当前活跃阻塞（快照）】\n- [Alpha] 上线 — 阻塞 6 天\n  类型: action | 原因: 依赖「写方案」 | 预期解决: 未设定\n"
        "- [未分配项目] 联调 — 阻塞 -2 天\n  类型: action | 原因: 外部原因 | 预期解决: 2024-03-20\n\n"
        "【等待中的事项】\n- 等报价 (等待: 未知, 自: 未知时间)\n- 等审批 (等待: Ann, 自: 2024-03-02 04:00:00)\n"
        "\n请基于以上数据生成周报。";
    EXPECT_EQ(report_user_prompt(ctx), expected);
}

// Local time here jumps from 02:00 to 03:00 at 10:00 UTC on this day. The first stamp, one second
// earlier, still has offset -8 and gives 01:59:59, while the second has offset -7 and gives
// 03:00:00. An offset fixed for the whole day would get one of them wrong.
TEST(ReportUserPrompt, WaitStartsInTheLocalZoneAndOtherTextsAsTheyStand) {
    models::report::ReportContext ctx;
    ctx.report_type = "daily";
    ctx.start_date = ctx.end_date = "2024-03-10";
    // The stamps come in two spellings, with a space and with T and Z, and both are read as UTC.
    // The third is no stamp at all and must pass through unchanged.
    ctx.waiting_items = {{"a", std::nullopt, std::string("2024-03-10 09:59:59")},
                         {"b", std::nullopt, std::string("2024-03-10T10:00:00Z")},
                         {"c", std::nullopt, std::string("上周")}};
    testing_support::ScopedTz tz("America/Los_Angeles");
    const std::string text = report_user_prompt(ctx);
    EXPECT_NE(text.find("- a (等待: 未知, 自: 2024-03-10 01:59:59)\n- b (等待: 未知, 自: 2024-03-10 03:00:00)\n"
                        "- c (等待: 未知, 自: 上周)\n"),
              std::string::npos)
        << text;
}

TEST(InsightsUserPrompt, EmptyRecord) {
    models::insight::InsightsData data;
    // The week labels are plain text supplied by the caller. The prompt joins them with arrows in
    // the given order and does not work out any dates.
    data.efficiency.weekly_throughput = {{"02-12-02-18", 0}, {"02-19-02-25", 0}, {"02-26-03-03", 0}, {"03-04-03-10", 0}};
    const std::string expected =
        "请基于以下工作数据生成洞察总结。\n\n"
        "【风险与瓶颈 - 实时状态】\n"
        "Inbox 积压: 0 项\n"
        "长期阻塞任务 (>7天): 0 项\n"
        "过期任务: 0 项\n"
        "停滞项目 (>14天无活动): 0 个\n"
        "长期等待 (>7天): 0 项\n"
        "\n【项目健康度 - 最近14天】\n（无活跃项目）\n"
        "\n【近期进度记录 - 最近14天】\n（无）\n"
        "\n【效率模式 - 最近30天】\n"
        "完成分布: 周一 0项, 周二 0项, 周三 0项, 周四 0项, 周五 0项, 周六 0项, 周日 0项\n"
        "周吞吐量趋势: 02-12-02-18: 0项 → 02-19-02-25: 0项 → 02-26-03-03: 0项 → 03-04-03-10: 0项\n"
        "平均任务生命周期: 0.0 天\n"
        "阻塞器平均解决时间: 0.0 天\n"
        "完成 vs 放弃: 0 : 0\n"
        "\n请基于以上数据生成洞察总结。";
    EXPECT_EQ(insights_user_prompt(data), expected);
}

// Each risk list holds at least one entry, so every heading is followed by indented detail lines,
// and the counts in the headings match the list sizes.
TEST(InsightsUserPrompt, FullRecord) {
    using namespace models::insight;
    InsightsData data;
    data.risks.inbox_count = 4;
    data.risks.long_blocked_actions = {{1, "上线", std::nullopt, 9, "external", "等供应商"}};
    data.risks.overdue_actions = {{2, "交报告", std::string("Alpha"), "2024-03-01", 9}};
    data.risks.stale_projects = {{3, "Beta", 20}};
    // The second wait lasts exactly 7 days and is still printed under a heading that says more
    // than 7. The prompt lists what it is given, so choosing the entries is the caller's task.
    data.risks.long_waiting_actions = {{4, "等报价", std::nullopt, 8}, {5, "等审批", std::string("Ann"), 7}};
    // The three rows cover the three trend words: down gives ↓, up gives ↑ and stable gives →. The
    // colour of the second project does not reach the text.
    data.project_health = {{3, "Beta", std::nullopt, 0, 1, 2, 0, 1, "stale", "down"},
                           {6, "Alpha", std::string("#f00"), 3, 2, 0, 4, 1, "active", "up"},
                           {7, "Gamma", std::nullopt, 1, 0, 0, 0, 1, "active", "stable"}};
    // The full date 2024-03-08 loses its year and prints as 03-08. The shorter 2024-3-8 is printed
    // whole, so an unpadded date is not cut in the wrong place.
    data.recent_progress = {{"写文档", std::nullopt, "一半", "2024-03-08"}, {"短日期", std::string("Alpha"), "x", "2024-3-8"}};
    // The seven weekday counts start with Monday. The average 3.04 appears as 3.0, which shows
    // that the averages go through one-decimal rounding.
    data.efficiency = {{1, 2, 3, 4, 5, 6, 7}, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, 2.5, 3.04, 28, 3};
    const std::string expected =
        "请基于以下工作数据生成洞察总结。\n\n"
        "【风险与瓶颈 - 实时状态】\n"
        "Inbox 积压: 4 项\n"
        "长期阻塞任务 (>7天): 1 项\n"
        "  - [未分配] 上线 (阻塞 9 天, 类型: external, 原因: 等供应商)\n"
        "过期任务: 1 项\n"
        "  - [Alpha] 交报告 (过期 9 天)\n"
        "停滞项目 (>14天无活动): 1 个\n"
        "  - Beta (20天无活动)\n"
        "长期等待 (>7天): 2 项\n"
        "  - 等报价 (等待: 未知, 8 天)\n"
        "  - 等审批 (等待: Ann, 7 天)\n"
        "\n【项目健康度 - 最近14天】\n"
        "- Beta [stale]: 完成 0, 新增 1, 阻塞 2, 进度记录 0, 趋势 ↓ (上期完成 1)\n"
        "- Alpha [active]: 完成 3, 新增 2, 阻塞 0, 进度记录 4, 趋势 ↑ (上期完成 1)\n"
        "- Gamma [active]: 完成 1, 新增 0, 阻塞 0, 进度记录 0, 趋势 → (上期完成 1)\n"
        "\n【近期进度记录 - 最近14天】\n"
        "- [未分配] 写文档 → 一半 (03-08)\n"
        "- [Alpha] 短日期 → x (2024-3-8)\n"
        "\n【效率模式 - 最近30天】\n"
        "完成分布: 周一 1项, 周二 2项, 周三 3项, 周四 4项, 周五 5项, 周六 6项, 周日 7项\n"
        "周吞吐量趋势: a: 1项 → b: 2项 → c: 3项 → d: 4项\n"
        "平均任务生命周期: 2.5 天\n"
        "阻塞器平均解决时间: 3.0 天\n"
        "完成 vs 放弃: 28 : 3\n"
        "\n请基于以上数据生成洞察总结。";
    EXPECT_EQ(insights_user_prompt(data), expected);
}

TEST(RewritePrompts, Cases) {
    EXPECT_EQ(title_user_prompt("T", std::nullopt, std::nullopt), "任务标题：T\n\n请优化这个任务标题。");
    // For the title prompt an empty string counts as absent, so no line with a bare label appears.
    EXPECT_EQ(title_user_prompt("T", std::string(""), std::string("")), "任务标题：T\n\n请优化这个任务标题。");
    EXPECT_EQ(title_user_prompt("T", std::string("N"), std::string("P")), "任务标题：T\n备注：N\n所属项目：P\n\n请优化这个任务标题。");
    // Unlike the title prompt, this one keeps the notes line when there are no notes and writes
    // （空）, because the notes are the text to be improved.
    EXPECT_EQ(notes_user_prompt("T", std::nullopt, std::nullopt), "任务标题：T\n当前备注：（空）\n\n请优化这个任务的备注。");
    EXPECT_EQ(notes_user_prompt("T", std::string("N"), std::string("P")),
              "任务标题：T\n当前备注：N\n所属项目：P\n\n请优化这个任务的备注。");
    EXPECT_EQ(progress_user_prompt("C", "A", std::nullopt, std::nullopt, {"H1", "H2"}),
              "所属任务：A\n\n历史进度记录：\n1. H1\n2. H2\n\n需要优化的进度记录：\nC\n\n请润色这条进度记录。");
    // A line break inside a history entry is kept without indentation, and numbering goes by
    // entry, so "c" is still number 2.
    EXPECT_EQ(progress_user_prompt("C", "A", std::string("N"), std::string("P"), {"a\nb", "c"}),
              "所属任务：A\n任务备注：N\n所属项目：P\n\n历史进度记录：\n1. a\nb\n2. c\n\n需要优化的进度记录：\nC\n\n请润色这条进度记录。");
    // With no history the heading is left out too, not printed over an empty list.
    EXPECT_EQ(progress_user_prompt("C", "A", std::nullopt, std::nullopt, {}), "所属任务：A\n\n需要优化的进度记录：\nC\n\n请润色这条进度记录。");
}

TEST(DumpParsePrompt, EmptyAndFullLists) {
    EXPECT_EQ(dump_parse_user_prompt("X", {}, {}, "2024-03-10"),
              "今天日期：2024-03-10\n\n【可用项目列表】\n（无项目）\n\n【可用人员列表】\n（无人员）\n\n【用户输入】\nX\n\n"
              "请将以上输入解析为结构化任务 JSON 数组。");
    // Project 4 has an empty description and prints like project 3, which has none. Ids are
    // written as they are, even -1, and the date "D" shows that the date text is not checked.
    EXPECT_EQ(dump_parse_user_prompt("X", {{3, "N", std::nullopt}, {4, "M", std::string("")}, {5, "K", std::string("E")}},
                                     {{-1, "Ann"}}, "D"),
              "今天日期：D\n\n【可用项目列表】\n- ID:3 名称:N\n- ID:4 名称:M\n- ID:5 名称:K 描述:E\n\n【可用人员列表】\n- ID:-1 名称:Ann\n\n"
              "【用户输入】\nX\n\n请将以上输入解析为结构化任务 JSON 数组。");
}

TEST(OneDecimal, Cases) {
    EXPECT_EQ(one_decimal(0), "0.0");
    EXPECT_EQ(one_decimal(2.5), "2.5");
    EXPECT_EQ(one_decimal(3.04), "3.0");
    // Rounding carries into the whole part, so 12.96 gives 13.0.
    EXPECT_EQ(one_decimal(12.96), "13.0");
    // The sign survives rounding to zero, so callers can see "-0.0" for a small negative value.
    EXPECT_EQ(one_decimal(-0.04), "-0.0");
}

}  // namespace
