import { Maximize2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { aiApi } from "../../api/aiApi";
import { toastError } from "../../lib/toast";
import { useInlineEdit } from "../../lib/useInlineEdit";
import { cn } from "../../lib/uiHelpers";
import type { Action } from "../../types/action";
import { updateQuietly } from "./actionUpdates";
import { ensureAiConfig } from "./aiConfig";
import { AcceptRevert, SparklesButton } from "./AiButtons";
import { MarkdownView } from "./MarkdownView";
import { NotesEditorModal } from "./NotesEditorModal";
import { NotesImages } from "./NotesImages";

export interface TitleAndNotesProps {
  action: Action;
  projectName: string | null;
  aiConfigured: boolean;
  // Rendered inside the notes card, after the images (the field rows).
  children?: React.ReactNode;
}

interface Suggestion {
  previous: string;
}

const update = updateQuietly;

// The title (with its editor and AI rewrite) and the notes card. The host
// mounts one per shown action, so a pending suggestion and any late AI answer
// belong to the action they were asked for and go away with it.
export function TitleAndNotes({ action, projectName, aiConfigured, children }: TitleAndNotesProps) {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // ---- title ----
  const [title, setTitle] = useState(action.title);
  const [editingTitle, setEditingTitle] = useState(false);
  // When editing ends by a key (the field goes and takes the focus with it),
  // the focus comes back to the title.
  const titleButton = useRef<HTMLButtonElement>(null);
  const wasEditing = useRef(false);
  useEffect(() => {
    if (wasEditing.current && !editingTitle && document.activeElement === document.body)
      titleButton.current?.focus();
    wasEditing.current = editingTitle;
  }, [editingTitle]);
  const [titleSuggestion, setTitleSuggestion] = useState<Suggestion | null>(null);
  const [titleBusy, setTitleBusy] = useState(false);
  useEffect(() => {
    setTitle(action.title);
    setTitleSuggestion(null);
  }, [action.title]);

  const commitTitle = () => {
    setEditingTitle(false);
    const next = title.trim();
    if (next !== "" && next !== action.title) void update(action.id, { title: next });
    else setTitle(action.title);
  };
  const titleKeys = useInlineEdit({
    commitOnBlur: true,
    onCommit: commitTitle,
    onCancel: () => {
      setTitle(action.title);
      setEditingTitle(false);
    },
  });

  // ---- notes ----
  const stored = action.notes ?? "";
  const [notes, setNotes] = useState(stored);
  const [editorOpen, setEditorOpen] = useState(false);
  const [notesSuggestion, setNotesSuggestion] = useState<Suggestion | null>(null);
  const [notesBusy, setNotesBusy] = useState(false);
  useEffect(() => {
    setNotes(stored);
    setNotesSuggestion(null);
  }, [stored]);

  const saveNotes = (text: string) => {
    setNotes(text);
    setEditorOpen(false);
    const next = text.trim() === "" ? null : text.trim();
    const before = action.notes === "" ? null : action.notes;
    if (next !== before) void update(action.id, { notes: next });
  };

  const context = () => ({
    title: title.trim() === "" ? action.title : title,
    notes: notes === "" ? action.notes : notes,
    projectName,
  });

  const rewriteTitle = async () => {
    if (titleBusy) return;
    setTitleBusy(true);
    try {
      await ensureAiConfig();
      const answer = await aiApi.optimizeTitle(context());
      if (!live.current) return;
      setTitleSuggestion({ previous: title });
      setTitle(answer);
    } catch (e) {
      if (live.current) toastError("AI 优化标题失败", e);
    } finally {
      if (live.current) setTitleBusy(false);
    }
  };

  const rewriteNotes = async () => {
    if (notesBusy) return;
    setNotesBusy(true);
    try {
      await ensureAiConfig();
      const answer = await aiApi.optimizeNotes(context());
      if (!live.current) return;
      setNotesSuggestion({ previous: notes });
      setNotes(answer);
    } catch (e) {
      if (live.current) toastError("AI 优化备注失败", e);
    } finally {
      if (live.current) setNotesBusy(false);
    }
  };

  return (
    <>
      <div
        className={cn(
          "title-block group rounded-lg",
          titleSuggestion && "preview bg-amber-50 p-2 dark:bg-amber-950/40",
        )}
      >
        <div className="flex items-start gap-1">
          {editingTitle ? (
            <input
              autoFocus
              aria-label="标题"
              value={title}
              onChange={(e) => setTitle(e.target.value)}
              {...titleKeys}
              className="w-full rounded-md border border-amber-400 bg-transparent px-2 py-1 text-lg font-semibold outline-none"
            />
          ) : (
            <h2 className="action-title min-w-0 flex-1 break-words text-lg font-semibold">
              {/* A button, so that the title is edited from the keyboard as well. */}
              <button
                ref={titleButton}
                type="button"
                className="w-full cursor-text rounded text-left outline-none focus-visible:ring-2 focus-visible:ring-amber-500"
                onClick={() => {
                  if (!titleSuggestion) setEditingTitle(true);
                }}
              >
                {title}
              </button>
            </h2>
          )}
          {!titleSuggestion && !editingTitle && (
            <SparklesButton
              tooltip="AI 优化标题"
              configured={aiConfigured}
              busy={titleBusy}
              onClick={rewriteTitle}
              className="mt-1"
            />
          )}
        </div>
        {titleSuggestion && (
          <AcceptRevert
            onAccept={() => {
              const text = title;
              setTitleSuggestion(null);
              void update(action.id, { title: text }).then((saved) => {
                if (!saved && live.current) setTitle(action.title);
              });
            }}
            onRevert={() => {
              setTitle(titleSuggestion.previous);
              setTitleSuggestion(null);
            }}
          />
        )}
      </div>

      <div className="notes-card rounded-xl border border-stone-200 p-3 dark:border-stone-700">
        <div className="mb-1 flex items-center gap-1">
          <h3 className="text-xs font-medium text-stone-500 dark:text-stone-400">备注</h3>
          {!notesSuggestion && (
            <SparklesButton
              tooltip="AI 优化备注"
              configured={aiConfigured}
              busy={notesBusy}
              onClick={rewriteNotes}
            />
          )}
          <button
            type="button"
            title="全屏编辑备注"
            aria-label="全屏编辑备注"
            className="ml-auto rounded p-1 text-stone-500 hover:bg-stone-100 hover:text-stone-600 dark:hover:bg-stone-800 dark:text-stone-400 dark:hover:text-stone-200"
            onClick={() => setEditorOpen(true)}
          >
            <Maximize2 size={14} />
          </button>
        </div>
        <div
          className={cn(
            "notes-view cursor-text rounded-md px-1",
            notesSuggestion && "preview bg-amber-50 dark:bg-amber-950/40",
          )}
          data-testid="notes-view"
          onClick={() => setEditorOpen(true)}
        >
          {notes.trim() === "" ? (
            <p className="text-sm text-stone-500 dark:text-stone-400">点击添加备注...</p>
          ) : (
            <MarkdownView text={notes} />
          )}
        </div>
        {notesSuggestion && (
          <AcceptRevert
            onAccept={() => {
              const text = notes;
              setNotesSuggestion(null);
              void update(action.id, { notes: text });
            }}
            onRevert={() => {
              setNotes(notesSuggestion.previous);
              setNotesSuggestion(null);
            }}
          />
        )}
        <NotesImages actionId={action.id} />
        {children}
      </div>
      <NotesEditorModal
        open={editorOpen}
        value={notes}
        onSave={saveNotes}
        onCancel={() => setEditorOpen(false)}
      />
    </>
  );
}
