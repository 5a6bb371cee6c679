import { useCallback, useEffect, useRef, useState } from "react";
import { aiApi } from "../../api/aiApi";
import { useAiGenerationStore, type ReportRange } from "../../stores/aiGenerationStore";
import type { AiReport, InsightsData, ReportType } from "../../types/ai";

export type { ReportRange };

interface Options {
  reportType: ReportType;
  range: ReportRange;
  historyLimit: number;
  // What a missing saved report does to the text shown: daily and weekly tabs
  // clear it, the insights tab leaves it.
  clearWhenMissing: boolean;
}

export interface ReportGeneration {
  shown: string | null;
  streaming: boolean;
  generating: boolean;
  saved: boolean;
  history: AiReport[];
  insights: InsightsData | null;
  generate(): Promise<void>;
}

// One tab's report: the saved text of the range selected, the generation of
// its type (kept by the generation store, so that it goes on while the page is
// away and shows again when it is back), and the history of saved reports.
export function useReportGeneration({
  reportType,
  range,
  historyLimit,
  clearWhenMissing,
}: Options): ReportGeneration {
  const [shown, setShown] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [history, setHistory] = useState<AiReport[]>([]);
  const [insights, setInsights] = useState<InsightsData | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const generation = useAiGenerationStore((s) => s.generations[reportType]);
  // The latest generation this tab has shown running, and the one whose end it
  // has taken over into its own state: until then the tab shows the
  // generation's text.
  const [followed, setFollowed] = useState<string | null>(null);
  const [settled, setSettled] = useState<string | null>(null);
  if (generation?.running && followed !== generation.sessionId) setFollowed(generation.sessionId);
  const ours = generation !== undefined && generation.sessionId === followed;
  const live = ours && settled !== generation.sessionId;

  const loadHistory = useCallback(async () => {
    try {
      const list = await aiApi.listReports({ reportType, limit: historyLimit });
      if (mounted.current) setHistory(list);
    } catch {
      // the history stays as it was
    }
  }, [reportType, historyLimit]);

  // The saved report of the range, whenever the range changes.
  useEffect(() => {
    let current = true;
    aiApi.getReport({ reportType, startDate: range.start, endDate: range.end }).then(
      (report) => {
        if (!current) return;
        if (report) {
          setShown(report.content);
          setSaved(true);
        } else if (clearWhenMissing) {
          setShown(null);
          setSaved(false);
        }
      },
      () => {
        if (!current || !clearWhenMissing) return;
        setShown(null);
        setSaved(false);
      },
    );
    void loadHistory();
    return () => {
      current = false;
    };
  }, [reportType, range.start, range.end, clearWhenMissing, loadHistory]);

  // A running generation is saved under the range selected here.
  useEffect(() => {
    useAiGenerationStore.getState().followRange(reportType, range);
  }, [reportType, range]);

  useEffect(() => {
    if (ours && generation.insights) setInsights(generation.insights);
  }, [ours, generation?.insights]);

  // The end of the generation shown: a saved text stays shown as the range's
  // report; a failure keeps what was there before, the saved report of the
  // range, or the text received so far when the range has none.
  useEffect(() => {
    if (!live || generation.running || generation.outcome === null) return;
    const { sessionId, outcome, text, range: ended } = generation;
    setSettled(sessionId);
    setShown(text);
    setSaved(outcome === "saved");
    if (outcome === "saved") void loadHistory();
    if (outcome !== "failed") return;
    aiApi.getReport({ reportType, startDate: ended.start, endDate: ended.end }).then(
      (report) => {
        if (report && mounted.current) {
          setShown(report.content);
          setSaved(true);
        }
      },
      () => {},
    );
  }, [live, generation, reportType, loadHistory]);

  const generate = useCallback(
    () => useAiGenerationStore.getState().start(reportType, range),
    [reportType, range],
  );

  const running = live && generation.running;
  return {
    shown: live ? generation.text : shown,
    streaming: running,
    generating: running,
    saved: live ? false : saved,
    history,
    insights,
    generate,
  };
}
