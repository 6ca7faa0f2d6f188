/*
 * Transcripts, AI notes, clips and exports for the finished downloads of the history. Work that
 * has started (a transcription, a summary) lands on the entry it began from, whatever is selected
 * when it ends. Leaving the view cancels a running transcription; a summary runs on and is saved.
 */
import { ArrowLeft, BrainCircuit, Loader2, ShieldAlert } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useTranslation } from "react-i18next";

import { EmptyState } from "../../components/EmptyState";
import { errorMessage } from "../../lib/bridge";
import {
  extractClip,
  generateSummary,
  getAiSummary,
  getHistory,
  getSettings,
  getTranscription,
  saveAiSummary,
  saveTranscription,
} from "../../lib/commands";
import {
  TranscriptionCancelledError,
  transcribeHistoryItem,
  type TranscriptionProgress,
} from "../../lib/transcriptionJob";
import type { NotesEntry } from "../../lib/types";
import { ExportTab } from "./ExportTab";
import { NotesList } from "./NotesList";
import { ProgressBlock } from "./ProgressBlock";
import { SummaryTab } from "./SummaryTab";
import { ToolRow } from "./ToolRow";
import { TranscriptTab } from "./TranscriptTab";
import { isAllowedTitle, laterReport, summaryRecord, type ClipSpan } from "./notesRules";
import {
  loadRecords,
  withAnswers,
  withWholeHistory,
  type RecordAnswer,
  type RecordLoader,
} from "./recordLoader";

type Tab = "transcript" | "summary" | "export";

/** Items whose stored records are being fetched at once (two calls each). */
const itemsInFlight = 2;
/** Answers are applied together at most this often, not one list update per answer. */
const answerBatchMs = 30;

const noFailure = () => null;

export function AiNotesPage() {
  const { t } = useTranslation();
  const tabsId = useId();
  const [entries, setEntries] = useState<NotesEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [model, setModel] = useState("base");
  const [language, setLanguage] = useState("auto");
  const [useByok, setUseByok] = useState(false);
  const [tab, setTab] = useState<Tab>("transcript");
  const [search, setSearch] = useState("");
  const [transcribing, setTranscribing] = useState(false);
  const [report, setReport] = useState<TranscriptionProgress | null>(null);
  const [summarizing, setSummarizing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const jobController = useRef<AbortController | null>(null);
  const records = useRef<RecordLoader | null>(null);
  // The entries last reported in view and the one chosen last: the only ones whose stored
  // records are asked for, kept here for a loader that starts after they were reported.
  const inView = useRef<string[]>([]);
  const chosen = useRef<string | null>(null);

  const askForRecords = useCallback(() => {
    const wanted = inView.current.filter((id) => id !== chosen.current);
    records.current?.want(chosen.current === null ? wanted : [chosen.current, ...wanted]);
  }, []);

  // The list shows as soon as the history answers; the marks of the entries in view fill in as
  // their stored records arrive.
  useEffect(() => {
    let current = true;
    let loader: RecordLoader | null = null;
    let answers: RecordAnswer[] = [];
    let batch: ReturnType<typeof setTimeout> | undefined;
    let frame: number | undefined;
    let start: ReturnType<typeof setTimeout> | undefined;
    const applyAnswers = () => {
      batch = undefined;
      const arrived = answers;
      answers = [];
      setEntries((list) => withAnswers(list, arrived));
    };
    getSettings()
      .then((settings) => current && setModel(settings.whisperModel))
      // The model choice stays "base".
      .catch(() => {});
    getHistory((newest) => {
      // A long history shows its newest entries while the rest is still on its way: drawn now,
      // not after the rest has been taken in.
      if (!current) return;
      flushSync(() => {
        setEntries(withWholeHistory([], newest));
        setLoading(false);
      });
    })
      .then((items) => {
        if (!current) return;
        setEntries((shown) => withWholeHistory(shown, items));
        // The stored records are asked for once the list has been drawn: their calls and
        // answers would otherwise hold up its first frame.
        frame = requestAnimationFrame(() => {
          start = setTimeout(() => {
            loader = loadRecords(
              { transcription: getTranscription, summary: getAiSummary },
              (answer) => {
                answers.push(answer);
                batch ??= setTimeout(applyAnswers, answerBatchMs);
              },
              itemsInFlight,
            );
            records.current = loader;
            askForRecords();
          });
        });
      })
      // A failed history read leaves the list empty, with no message.
      .catch(() => current && setEntries([]))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
      if (frame !== undefined) cancelAnimationFrame(frame);
      clearTimeout(start);
      loader?.stop();
      clearTimeout(batch);
    };
  }, [askForRecords]);

  const recordsInView = useCallback(
    (ids: string[]) => {
      inView.current = ids;
      askForRecords();
    },
    [askForRecords],
  );

  useEffect(() => () => jobController.current?.abort(), []);

  const selected = entries.find((entry) => entry.historyItem.id === selectedId) ?? null;
  const blocked = selected !== null && !isAllowedTitle(selected.historyItem.title);

  const updateEntry = (id: string, change: Partial<NotesEntry>) =>
    setEntries((list) =>
      list.map((entry) => (entry.historyItem.id === id ? { ...entry, ...change } : entry)),
    );

  const select = useCallback(
    (id: string) => {
      setSelectedId(id);
      setSearch("");
      chosen.current = id;
      askForRecords();
    },
    [askForRecords],
  );

  const transcribe = async () => {
    if (!selected || blocked || jobController.current) return;
    const itemId = selected.historyItem.id;
    const controller = new AbortController();
    jobController.current = controller;
    setTranscribing(true);
    setReport(null);
    setError(null);
    try {
      const result = await transcribeHistoryItem(
        itemId,
        model,
        language,
        (next) => setReport((shown) => laterReport(shown, next)),
        controller.signal,
      );
      if (result.fullText.trim() === "") throw new Error(t("aiNotes.noSpeech"));
      const saveFailure = await saveTranscription(itemId, result).then(noFailure, errorMessage);
      updateEntry(itemId, { transcription: result });
      setTab("transcript");
      // Shown all the same, but the user must know it will be gone at the next visit.
      if (saveFailure !== null) setError(saveFailure);
    } catch (failure) {
      if (!(failure instanceof TranscriptionCancelledError)) {
        setError(t("aiNotes.transcribeFailed", { error: errorMessage(failure) }));
      }
    } finally {
      if (jobController.current === controller) jobController.current = null;
      setTranscribing(false);
      setReport(null);
    }
  };

  const summarize = async () => {
    if (!selected?.transcription || blocked || summarizing) return;
    const item = selected.historyItem;
    const transcript = selected.transcription.fullText;
    setSummarizing(true);
    setError(null);
    try {
      const record = summaryRecord(await generateSummary(transcript, useByok, item.title), item.id);
      // Saved even when the view has been left meanwhile, so the next visit shows the notes.
      const saveFailure = await saveAiSummary(item.id, record).then(noFailure, errorMessage);
      updateEntry(item.id, { summary: record });
      setTab("summary");
      if (saveFailure !== null) setError(saveFailure);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSummarizing(false);
    }
  };

  const cutClip = async (span: ClipSpan) => {
    if (!selected) return;
    try {
      const clip = await extractClip(selected.historyItem.filePath, span.startTime, span.endTime);
      window.alert("Clip saved: " + clip.outputPath);
    } catch (failure) {
      window.alert("Failed to extract clip: " + errorMessage(failure));
    }
  };

  if (loading) {
    return (
      <div className="flex h-full items-center justify-center text-gray-400">
        <Loader2 size={32} className="animate-spin" aria-label="Loading" />
      </div>
    );
  }

  if (entries.length === 0) {
    return (
      <div className="h-full overflow-y-auto px-6">
        <EmptyState
          icon={<BrainCircuit size={48} strokeWidth={1} />}
          title={t("aiNotes.empty.title")}
          description={t("aiNotes.empty.description")}
        />
      </div>
    );
  }

  const tabs: { id: Tab; label: string }[] = [
    { id: "transcript", label: t("aiNotes.transcript") },
    { id: "summary", label: "Summary" },
    { id: "export", label: "Export" },
  ];

  return (
    <div className="flex h-full min-h-0">
      <NotesList
        entries={entries}
        selectedId={selectedId}
        onSelect={select}
        onVisible={recordsInView}
      />
      <div className="min-w-0 flex-1 overflow-y-auto px-6 pb-8">
        {!selected ? (
          <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-gray-500 dark:text-gray-400">
            <ArrowLeft size={24} />
            <p className="text-center">{t("aiNotes.selectItem")}</p>
          </div>
        ) : blocked ? (
          <div className="flex h-full flex-col items-center justify-center px-4 text-center">
            <ShieldAlert size={48} className="mb-3 text-amber-500" />
            <h2 className="text-lg font-semibold text-gray-900 dark:text-gray-100">
              Content Not Available
            </h2>
            <p className="mt-2 max-w-md text-sm text-gray-600 dark:text-gray-400">
              AI Notes is designed for educational, informational, and general-audience content.
              This video has been flagged as potentially containing explicit or sensitive material
              and cannot be processed.
            </p>
          </div>
        ) : (
          <>
            <h2 className="text-lg font-semibold text-gray-900 [overflow-wrap:anywhere] dark:text-gray-100">
              {selected.historyItem.title}
            </h2>
            <ToolRow
              model={model}
              onModel={setModel}
              language={language}
              onLanguage={setLanguage}
              useByok={useByok}
              onUseByok={setUseByok}
              transcribing={transcribing}
              summarizing={summarizing}
              hasTranscription={selected.transcription !== null}
              onTranscribe={() => void transcribe()}
              onCancel={() => jobController.current?.abort()}
              onSummarize={() => void summarize()}
            />
            {transcribing && <ProgressBlock report={report} model={model} />}
            {error && (
              <div
                role="alert"
                className="mt-4 rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700 [overflow-wrap:anywhere] dark:border-red-900 dark:bg-red-950/50 dark:text-red-300"
              >
                {error}
              </div>
            )}
            <div
              role="tablist"
              className="mt-5 flex gap-4 border-b border-gray-200 dark:border-gray-800"
            >
              {tabs.map(({ id, label }) => (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  id={`${tabsId}-${id}`}
                  aria-selected={tab === id}
                  aria-controls={`${tabsId}-panel`}
                  onClick={() => setTab(id)}
                  className={`-mb-px border-b-2 px-1 pb-2 text-sm font-medium ${
                    tab === id
                      ? "border-blue-600 text-blue-600 dark:border-blue-400 dark:text-blue-400"
                      : "border-transparent text-gray-500 hover:text-gray-800 dark:text-gray-400 dark:hover:text-gray-200"
                  }`}
                >
                  {label}
                </button>
              ))}
            </div>
            <div
              role="tabpanel"
              id={`${tabsId}-panel`}
              aria-labelledby={`${tabsId}-${tab}`}
              className="pt-4"
            >
              {tab === "transcript" && (
                <TranscriptTab
                  transcription={selected.transcription}
                  search={search}
                  onSearch={setSearch}
                  onClip={(span) => void cutClip(span)}
                />
              )}
              {tab === "summary" && (
                <SummaryTab
                  summary={selected.summary}
                  hasTranscription={selected.transcription !== null}
                  onClip={(span) => void cutClip(span)}
                />
              )}
              {tab === "export" && <ExportTab entry={selected} />}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
