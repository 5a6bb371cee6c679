import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { aiApi } from "../../api/aiApi";
import type { Unlisten } from "../../api/host";
import { errorText } from "../../lib/uiHelpers";
import type { AiReport, InsightsData, ReportType } from "../../types/ai";

export interface ReportRange {
  start: string;
  end: string;
}

interface Options {
  reportType: ReportType;
  range: ReportRange;
  historyLimit: number;
  // What a missing saved report does to the text shown: daily and weekly tabs
  // clear it, the insights tab leaves it.
  clearWhenMissing: boolean;
  saveFailedText: string;
  generateFailedText: string;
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

// One tab's report: the saved text of the range selected, a generation
// streamed through the report events of this tab's own session, and the
// history of saved reports.
export function useReportGeneration({
  reportType,
  range,
  historyLimit,
  clearWhenMissing,
  saveFailedText,
  generateFailedText,
}: Options): ReportGeneration {
  const [shown, setShown] = useState<string | null>(null);
  const [streaming, setStreaming] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [saved, setSaved] = useState(false);
  const [history, setHistory] = useState<AiReport[]>([]);
  const [insights, setInsights] = useState<InsightsData | null>(null);

  const sessionRef = useRef<string | null>(null);
  const receivedRef = useRef("");
  // Read by the event handlers: a report is saved under the range selected when it ends.
  const rangeRef = useRef(range);
  rangeRef.current = range;
  const mounted = useRef(true);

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

  // The latest handlers, reached from the subscriptions made once.
  type Handler = (sessionId: string, text: string) => void;
  const idle: Handler = () => {};
  const handlers = useRef<{ chunk: Handler; done: Handler; error: Handler }>({
    chunk: idle,
    done: idle,
    error: idle,
  });
  handlers.current = {
    chunk(sessionId, content) {
      if (sessionId !== sessionRef.current) return;
      receivedRef.current += content;
      setShown(receivedRef.current);
    },
    done(sessionId, content) {
      if (sessionId !== sessionRef.current) return;
      sessionRef.current = null;
      setStreaming(false);
      setGenerating(false);
      setShown(content);
      const { start, end } = rangeRef.current;
      aiApi.saveReport({ reportType, startDate: start, endDate: end, content }).then(
        () => {
          if (!mounted.current) return;
          setSaved(true);
          void loadHistory();
        },
        () => toast.error(saveFailedText),
      );
    },
    error(sessionId, error) {
      if (sessionId !== sessionRef.current) return;
      sessionRef.current = null;
      setStreaming(false);
      setGenerating(false);
      toast.error(error || generateFailedText);
    },
  };

  useEffect(() => {
    mounted.current = true;
    const subscriptions: Promise<Unlisten>[] = [
      aiApi.onReportChunk((p) => handlers.current.chunk(p.sessionId, p.content)),
      aiApi.onReportDone((p) => handlers.current.done(p.sessionId, p.content)),
      aiApi.onReportError((p) => handlers.current.error(p.sessionId, p.error)),
    ];
    return () => {
      // Leaving the tab: the native side goes on, but nothing is shown or saved.
      mounted.current = false;
      sessionRef.current = null;
      for (const s of subscriptions)
        s.then(
          (unlisten) => unlisten(),
          () => {},
        );
    };
  }, []);

  const generate = useCallback(async () => {
    if (sessionRef.current !== null) return;
    const sessionId = crypto.randomUUID();
    sessionRef.current = sessionId;
    receivedRef.current = "";
    setShown("");
    setStreaming(true);
    setGenerating(true);
    setSaved(false);
    try {
      if (reportType === "insight") {
        const data = await aiApi.generateInsightsStream(sessionId);
        if (mounted.current) setInsights(data);
      } else {
        const { start, end } = rangeRef.current;
        await aiApi.generateReportStream({ reportType, startDate: start, endDate: end, sessionId });
      }
    } catch (err) {
      if (sessionRef.current !== sessionId) return;
      sessionRef.current = null;
      setStreaming(false);
      setGenerating(false);
      toast.error(errorText(err) || generateFailedText);
    }
  }, [reportType, generateFailedText]);

  return { shown, streaming, generating, saved, history, insights, generate };
}
