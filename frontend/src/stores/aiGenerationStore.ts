// The AI reports being written, one per report type. A generation belongs to
// the program, not to the page that started it: leaving the AI page does not
// stop it, its text is saved when it ends, and its failure is toasted wherever
// the user is. The page shows the generation of its tab while it is open.
import { toast } from "sonner";
import { create } from "zustand";
import { aiApi } from "../api/aiApi";
import type { Unlisten } from "../api/host";
import { errorText } from "../lib/uiHelpers";
import type { InsightsData, ReportType } from "../types/ai";

export interface ReportRange {
  start: string;
  end: string;
}

export interface Generation {
  sessionId: string;
  // The range selected: kept current by the tab while it is shown; the text is
  // saved under the range selected when it ends.
  range: ReportRange;
  // The text received so far; the whole text once done.
  text: string;
  running: boolean;
  // Answered by the insights command.
  insights: InsightsData | null;
  // Null while running and while the finished text is being saved.
  outcome: "saved" | "unsaved" | "failed" | null;
}

export interface AiGenerationState {
  generations: Partial<Record<ReportType, Generation>>;
  // Starts a generation of the type for the range, unless one is running.
  start(type: ReportType, range: ReportRange): Promise<void>;
  // The tab's selected range, followed by a running generation of its type.
  followRange(type: ReportType, range: ReportRange): void;
}

const FAILURE_TEXTS: Record<ReportType, { save: string; generate: string }> = {
  daily: { save: "报告保存失败", generate: "生成报告失败" },
  weekly: { save: "报告保存失败", generate: "生成报告失败" },
  insight: { save: "洞察保存失败", generate: "生成洞察失败" },
};

const TYPES: readonly ReportType[] = ["daily", "weekly", "insight"];

type Set = (fn: (s: AiGenerationState) => Partial<AiGenerationState>) => void;
type Get = () => AiGenerationState;

// The running generation of a session id, with its type.
function runningOf(get: Get, sessionId: string): [ReportType, Generation] | null {
  for (const type of TYPES) {
    const g = get().generations[type];
    if (g?.running && g.sessionId === sessionId) return [type, g];
  }
  return null;
}

function change(set: Set, type: ReportType, sessionId: string, patch: Partial<Generation>): void {
  set((s) => {
    const g = s.generations[type];
    if (!g || g.sessionId !== sessionId) return {};
    return { generations: { ...s.generations, [type]: { ...g, ...patch } } };
  });
}

function fail(set: Set, type: ReportType, sessionId: string, text: string): void {
  change(set, type, sessionId, { running: false, outcome: "failed" });
  toast.error(text || FAILURE_TEXTS[type].generate);
}

// The three report events, subscribed once for as long as the program runs.
let subscriptions: Promise<Unlisten[]> | null = null;

function subscribe(set: Set, get: Get): Promise<Unlisten[]> {
  subscriptions ??= Promise.all([
    aiApi.onReportChunk((p) => {
      const hit = runningOf(get, p.sessionId);
      if (hit) change(set, hit[0], p.sessionId, { text: hit[1].text + p.content });
    }),
    aiApi.onReportDone((p) => {
      const hit = runningOf(get, p.sessionId);
      if (!hit) return;
      const [type, g] = hit;
      change(set, type, p.sessionId, { running: false, text: p.content });
      const { start, end } = g.range;
      aiApi
        .saveReport({ reportType: type, startDate: start, endDate: end, content: p.content })
        .then(
          () => change(set, type, p.sessionId, { outcome: "saved" }),
          () => {
            change(set, type, p.sessionId, { outcome: "unsaved" });
            toast.error(FAILURE_TEXTS[type].save);
          },
        );
    }),
    aiApi.onReportError((p) => {
      const hit = runningOf(get, p.sessionId);
      if (hit) fail(set, hit[0], p.sessionId, p.error);
    }),
  ]).catch((e: unknown) => {
    subscriptions = null;
    throw e;
  });
  return subscriptions;
}

export const useAiGenerationStore = create<AiGenerationState>()((set, get) => ({
  generations: {},

  async start(type, range) {
    if (get().generations[type]?.running) return;
    const sessionId = crypto.randomUUID();
    set((s) => ({
      generations: {
        ...s.generations,
        [type]: { sessionId, range, text: "", running: true, insights: null, outcome: null },
      },
    }));
    try {
      await subscribe(set, get);
      if (type === "insight") {
        const insights = await aiApi.generateInsightsStream(sessionId);
        change(set, type, sessionId, { insights });
      } else {
        await aiApi.generateReportStream({
          reportType: type,
          startDate: range.start,
          endDate: range.end,
          sessionId,
        });
      }
    } catch (e) {
      if (get().generations[type]?.sessionId === sessionId && get().generations[type]?.running)
        fail(set, type, sessionId, errorText(e));
    }
  },

  followRange(type, range) {
    const g = get().generations[type];
    if (!g?.running || (g.range.start === range.start && g.range.end === range.end)) return;
    change(set, type, g.sessionId, { range });
  },
}));

// The range of the running generation of a type, where its tab opens again.
export function runningRange(type: ReportType): ReportRange | null {
  const g = useAiGenerationStore.getState().generations[type];
  return g?.running ? g.range : null;
}

// Forgets every generation and the event subscriptions (for a new host in tests).
export function resetAiGenerations(): void {
  const held = subscriptions;
  subscriptions = null;
  held?.then(
    (list) => list.forEach((unlisten) => unlisten()),
    () => {},
  );
  useAiGenerationStore.setState({ generations: {} });
}
