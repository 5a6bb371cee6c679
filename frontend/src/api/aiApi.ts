import { invoke, listen } from "./host";
import type {
  AiConfig,
  AiReport,
  DumpParseContext,
  DumpParseDonePayload,
  DumpParseErrorPayload,
  DumpParseItemPayload,
  GenerateReportInput,
  GetReportInput,
  InsightsData,
  ListReportsInput,
  OptimizeContext,
  ParsedAction,
  ProgressOptimizeContext,
  ReportChunkPayload,
  ReportDonePayload,
  ReportErrorPayload,
  SaveReportInput,
  StreamReportInput,
  TestConnectionResult,
} from "../types/ai";

export const aiApi = {
  getAiConfig: () => invoke<AiConfig>("get_ai_config"),
  setAiConfig: (config: AiConfig) => invoke<null>("set_ai_config", { config }),
  testAiConnection: () => invoke<TestConnectionResult>("test_ai_connection"),
  optimizeTitle: (context: OptimizeContext) => invoke<string>("ai_optimize_title", { context }),
  optimizeNotes: (context: OptimizeContext) => invoke<string>("ai_optimize_notes", { context }),
  optimizeProgress: (context: ProgressOptimizeContext) =>
    invoke<string>("ai_optimize_progress", { context }),
  parseDump: (context: DumpParseContext) => invoke<ParsedAction[]>("ai_parse_dump", { context }),
  parseDumpStream: (context: DumpParseContext, sessionId: string) =>
    invoke<null>("ai_parse_dump_stream", { context, sessionId }),
  generateReport: (input: GenerateReportInput) => invoke<string>("ai_generate_report", { input }),
  generateReportStream: (input: StreamReportInput) =>
    invoke<null>("ai_generate_report_stream", { input }),
  generateInsightsStream: (sessionId: string) =>
    invoke<InsightsData>("ai_generate_insights_stream", { sessionId }),
  computeInsights: () => invoke<InsightsData>("compute_insights"),
  saveReport: (input: SaveReportInput) => invoke<AiReport>("save_ai_report", { input }),
  getReport: (input: GetReportInput) => invoke<AiReport | null>("get_ai_report", { input }),
  listReports: (input: ListReportsInput) => invoke<AiReport[]>("list_ai_reports", { input }),

  onReportChunk: (h: (p: ReportChunkPayload) => void) => listen("ai-report-chunk", h),
  onReportDone: (h: (p: ReportDonePayload) => void) => listen("ai-report-done", h),
  onReportError: (h: (p: ReportErrorPayload) => void) => listen("ai-report-error", h),
  onDumpParseItem: (h: (p: DumpParseItemPayload) => void) => listen("dump-parse-item", h),
  onDumpParseDone: (h: (p: DumpParseDonePayload) => void) => listen("dump-parse-done", h),
  onDumpParseError: (h: (p: DumpParseErrorPayload) => void) => listen("dump-parse-error", h),
};
