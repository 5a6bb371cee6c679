import { Loader2, RefreshCw, Save, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { actionsApi } from "../../api/actionsApi";
import { aiApi } from "../../api/aiApi";
import { personsApi } from "../../api/personsApi";
import type { Unlisten } from "../../api/host";
import { localToday } from "../../lib/dates";
import { sayNotice } from "../../lib/notice";
import { toastError } from "../../lib/toast";
import { cn, errorText, hasPrimaryModifier, primaryModifierLabel } from "../../lib/uiHelpers";
import { useActionStore } from "../../stores/actionStore";
import { useProjectStore } from "../../stores/projectStore";
import type { ParsedAction } from "../../types/ai";
import type { Person } from "../../types/project";
import { createInputOf, isOpenProject } from "./captureChoices";
import { KeyCap } from "./KeyCap";
import { ParsedActionRow } from "./ParsedActionRow";

export interface DumpCaptureProps {
  onSuccess(): void;
  // Text typed in another mode, carried in when the dump is shown.
  initialText?: string;
}

// Free text poured in, turned by the chat service into actions that stream in
// one by one, edited, then saved together.
export function DumpCapture({ onSuccess, initialText = "" }: DumpCaptureProps) {
  const [text, setText] = useState(initialText);
  const [rows, setRows] = useState<ParsedAction[]>([]);
  const [parsing, setParsing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [persons, setPersons] = useState<Person[]>([]);
  // The last parse's answer was cut short: how many items came through, and
  // how many of them have been saved since.
  const [cut, setCut] = useState<{ total: number; saved: number } | null>(null);
  // Only events of the newest parse count.
  const sessionRef = useRef<string | null>(null);
  const textRef = useRef<HTMLTextAreaElement>(null);

  const projects = useProjectStore((s) => s.projects);
  const fetchActions = useActionStore((s) => s.fetchActions);

  useEffect(() => {
    const box = textRef.current;
    box?.focus();
    box?.setSelectionRange(box.value.length, box.value.length);
    let alive = true;
    personsApi.listPersons(false).then(
      (list) => alive && setPersons(list),
      () => {},
    );
    const subscriptions: Promise<Unlisten>[] = [
      aiApi.onDumpParseItem((p) => {
        if (p.sessionId !== sessionRef.current) return;
        setRows((r) => [...r, p.item]);
      }),
      aiApi.onDumpParseDone((p) => {
        if (p.sessionId !== sessionRef.current) return;
        setParsing(false);
        if (p.cutShort) {
          setCut({ total: p.total, saved: 0 });
          toast.warning(cutShortText(p.total));
          sayNotice(cutShortText(p.total));
        } else if (p.total === 0) {
          toast.info("未从文本中识别出任务");
          sayNotice("未从文本中识别出任务");
        }
      }),
      aiApi.onDumpParseError((p) => {
        if (p.sessionId !== sessionRef.current) return;
        setParsing(false);
        setError(p.error);
        toast.error(`AI 解析失败: ${p.error}`);
      }),
    ];
    return () => {
      alive = false;
      sessionRef.current = null;
      for (const s of subscriptions)
        s.then(
          (unlisten) => unlisten(),
          () => {},
        );
    };
  }, []);

  async function parse() {
    const trimmed = text.trim();
    if (trimmed === "" || parsing || saving) return;
    const sessionId = crypto.randomUUID();
    sessionRef.current = sessionId;
    setParsing(true);
    setError(null);
    setCut(null);
    setRows([]);
    try {
      await aiApi.parseDumpStream(
        {
          text: trimmed,
          projects: projects
            .filter(isOpenProject)
            .map((p) => ({ id: p.id, name: p.name, description: p.description })),
          persons: persons.map((p) => ({ id: p.id, name: p.name })),
          today: localToday(),
        },
        sessionId,
      );
    } catch (err) {
      if (sessionRef.current !== sessionId) return;
      setParsing(false);
      setError(errorText(err));
      toastError("AI 解析失败", err);
    }
  }

  async function save() {
    if (rows.length === 0 || saving || parsing) return;
    setSaving(true);
    try {
      const created = await actionsApi.batchCreateActions(rows.map(createInputOf));
      for (const [i, row] of rows.entries()) {
        if (row.status === "waiting" && row.waitingForPersonId != null && created[i]) {
          await actionsApi.changeStatus(created[i].id, {
            status: "waiting",
            waiting_for_person_id: row.waitingForPersonId,
          });
        }
      }
      await fetchActions();
      toast.success(`已创建 ${rows.length} 条任务`);
      // After a cut answer the text stays, so that the rest of it can be parsed.
      if (cut) {
        setCut({ ...cut, saved: rows.length });
        setRows([]);
        textRef.current?.focus();
      } else onSuccess();
    } catch (err) {
      toastError("保存失败", err);
    } finally {
      setSaving(false);
    }
  }

  // The window's keys act on the newest state through refs.
  const keys = useRef({ parse, save, canParse: false });
  keys.current = { parse, save, canParse: rows.length === 0 && !parsing };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Enter" || !hasPrimaryModifier(e)) return;
      e.preventDefault();
      if (e.shiftKey) void keys.current.save();
      else if (keys.current.canParse) void keys.current.parse();
    };
    // Taken before the focused control sees it: a menu trigger would open on Ctrl+Enter.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const compact = rows.length > 0 || parsing;
  const mod = primaryModifierLabel();

  return (
    <div className="flex flex-col gap-3" data-testid="dump-capture">
      <textarea
        ref={textRef}
        aria-label="倾倒内容"
        data-capture-text
        value={text}
        disabled={parsing}
        onChange={(e) => {
          setText(e.target.value);
          if (rows.length > 0) {
            setRows([]);
            setError(null);
            setCut(null);
          }
        }}
        placeholder={
          "把你脑子里的想法都倒出来...\n例如：跟老王确认合同细节，官网首页 banner 要换，周五前把发票寄出去"
        }
        className={cn(
          "w-full resize-y rounded-lg border border-stone-200 bg-white p-3 text-sm outline-none focus:border-blue-400 disabled:opacity-60 dark:border-stone-600 dark:bg-stone-900",
          compact ? "h-[60px] max-h-[80px] min-h-[60px]" : "h-[120px] max-h-[200px] min-h-[100px]",
        )}
      />
      <div className="flex justify-end">
        <button
          type="button"
          onClick={() => void parse()}
          disabled={parsing || text.trim() === ""}
          className="flex items-center gap-1.5 rounded-lg bg-purple-600 px-3 py-1.5 text-sm text-white hover:bg-purple-700 disabled:opacity-40"
        >
          {parsing ? (
            <>
              <Loader2 className="h-4 w-4 animate-spin" />
              解析中...
            </>
          ) : (
            <>
              <Sparkles className="h-4 w-4" />
              AI 解析
              <KeyCap>{`${mod}+↵`}</KeyCap>
            </>
          )}
        </button>
      </div>
      {(rows.length > 0 || parsing) && (
        <div className="flex flex-col gap-2">
          <div
            className="text-xs font-medium text-stone-500 dark:text-stone-400"
            data-testid="dump-rows-heading"
          >
            {parsing ? `解析中... (${rows.length} 条)` : `解析结果 (${rows.length} 条)`}
          </div>
          <div className="flex max-h-[240px] flex-col gap-2 overflow-y-auto">
            {rows.map((row, i) => (
              <ParsedActionRow
                key={i}
                item={row}
                index={i}
                projects={projects}
                persons={persons}
                onUpdate={(index, item) =>
                  setRows((r) => r.map((x, j) => (j === index ? item : x)))
                }
                onRemove={(index) => setRows((r) => r.filter((_, j) => j !== index))}
              />
            ))}
            {parsing && rows.length === 0 && (
              <div className="flex items-center gap-2 py-4 text-sm text-stone-500 dark:text-stone-400">
                <Loader2 className="h-4 w-4 animate-spin" />
                等待 AI 返回...
              </div>
            )}
          </div>
        </div>
      )}
      {cut && !parsing && (
        <p
          role="status"
          data-testid="dump-cut-short"
          className="rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-900/30 dark:text-amber-200"
        >
          {cut.saved > 0
            ? `已保存 ${cut.saved} 条。AI 的回答被截断，其余的内容没有解析：文字仍在框中，删去已保存的部分后可以再次解析。`
            : `${cutShortText(cut.total)}。文字仍在框中，可以分几次解析。`}
        </p>
      )}
      {(error !== null || cut !== null) && !parsing && (
        <button
          type="button"
          onClick={() => void parse()}
          className="flex items-center gap-1.5 self-start rounded-lg border border-stone-200 px-3 py-1.5 text-sm text-stone-600 hover:bg-stone-50 dark:border-stone-600 dark:text-stone-300 dark:hover:bg-stone-800"
        >
          <RefreshCw className="h-4 w-4" />
          重新解析
        </button>
      )}
      {rows.length > 0 && !parsing && (
        <button
          type="button"
          onClick={() => void save()}
          disabled={saving}
          className="flex items-center justify-center gap-1.5 rounded-lg bg-blue-600 px-3 py-1.5 text-sm text-white hover:bg-blue-700 disabled:opacity-40"
        >
          {saving ? (
            <>
              <Loader2 className="h-4 w-4 animate-spin" />
              保存中...
            </>
          ) : (
            <>
              <Save className="h-4 w-4" />
              {`全部保存 (${rows.length})`}
              <KeyCap>{`${mod}+Shift+↵`}</KeyCap>
            </>
          )}
        </button>
      )}
    </div>
  );
}

// What the user is told of an answer cut short.
const cutShortText = (total: number) =>
  total === 0 ? "AI 的回答被截断，没有收到完整的任务" : `AI 的回答被截断，只收到 ${total} 条任务`;
