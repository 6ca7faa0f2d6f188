import { BrainCircuit, FileText, Loader2, X } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { languageOptions, modelOptionText, whisperModelOptions } from "./notesRules";

const button =
  "flex items-center gap-2 rounded-lg px-3 py-1.5 text-sm font-medium disabled:cursor-not-allowed disabled:opacity-50";

export interface ToolRowProps {
  model: string;
  onModel: (model: string) => void;
  language: string;
  onLanguage: (language: string) => void;
  useByok: boolean;
  onUseByok: (useByok: boolean) => void;
  transcribing: boolean;
  summarizing: boolean;
  hasTranscription: boolean;
  onTranscribe: () => void;
  onCancel: () => void;
  onSummarize: () => void;
}

/**
 * A label as wide as the wider of its two texts, so a button keeps its box when its text changes.
 * The hidden text only holds the width; it is not part of the button's name.
 */
function SteadyLabel({ shown, other }: { shown: ReactNode; other: ReactNode }) {
  return (
    <span className="grid justify-items-center">
      <span className="col-start-1 row-start-1">{shown}</span>
      <span className="invisible col-start-1 row-start-1" aria-hidden="true">
        {other}
      </span>
    </span>
  );
}

/*
 * No button of the row moves while a job starts or ends: a click aimed at one must never land on
 * another. Cancel keeps its place (hidden) while nothing runs, and the buttons whose text changes
 * are as wide as their wider text.
 */
export function ToolRow(props: ToolRowProps) {
  const { t } = useTranslation();
  const { transcribing, summarizing } = props;
  return (
    <div className="mt-3 flex flex-wrap items-center gap-2">
      <select
        className="input-field py-1.5"
        aria-label={t("aiNotes.model")}
        title={t("aiNotes.model")}
        value={props.model}
        disabled={transcribing}
        onChange={(e) => props.onModel(e.target.value)}
      >
        {whisperModelOptions.map((option) => (
          <option key={option.id} value={option.id}>
            {modelOptionText(option)}
          </option>
        ))}
      </select>
      <select
        className="input-field py-1.5"
        aria-label={t("aiNotes.language")}
        title={t("aiNotes.language")}
        value={props.language}
        disabled={transcribing}
        onChange={(e) => props.onLanguage(e.target.value)}
      >
        {languageOptions.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <button
        type="button"
        className={`${button} bg-blue-600 text-white hover:bg-blue-700 disabled:hover:bg-blue-600`}
        disabled={transcribing}
        onClick={props.onTranscribe}
      >
        {transcribing ? <Loader2 size={16} className="animate-spin" /> : <FileText size={16} />}
        <SteadyLabel
          shown={transcribing ? t("aiNotes.transcribing") : t("aiNotes.transcribe")}
          other={transcribing ? t("aiNotes.transcribe") : t("aiNotes.transcribing")}
        />
      </button>
      <button
        type="button"
        className={`${button} border border-gray-300 text-gray-700 hover:bg-gray-50 dark:border-gray-600 dark:text-gray-300 dark:hover:bg-gray-800 ${
          transcribing ? "" : "invisible"
        }`}
        disabled={!transcribing}
        onClick={props.onCancel}
      >
        <X size={16} />
        {t("common.cancel")}
      </button>
      <button
        type="button"
        className={`${button} bg-purple-600 text-white hover:bg-purple-700 disabled:hover:bg-purple-600`}
        disabled={summarizing || !props.hasTranscription}
        onClick={props.onSummarize}
      >
        {summarizing ? <Loader2 size={16} className="animate-spin" /> : <BrainCircuit size={16} />}
        <SteadyLabel
          shown={summarizing ? t("aiNotes.generating") : t("aiNotes.generateSummary")}
          other={summarizing ? t("aiNotes.generateSummary") : t("aiNotes.generating")}
        />
      </button>
      <label className="flex items-center gap-1.5 text-sm text-gray-600 dark:text-gray-400">
        <input
          type="checkbox"
          checked={props.useByok}
          onChange={(e) => props.onUseByok(e.target.checked)}
        />
        {t("aiNotes.useByok")}
      </label>
    </div>
  );
}
