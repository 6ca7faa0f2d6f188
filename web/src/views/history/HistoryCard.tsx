import { CheckSquare, Folder, Play, Square, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";

import { Thumbnail } from "../../components/Thumbnail";
import { formatDuration, formatHistoryDate } from "../../lib/format";
import type { HistoryItem } from "../../lib/types";
import { sizeText } from "./historyRules";

export interface EntryActions {
  selecting: boolean;
  selected: boolean;
  onToggle: () => void;
  onOpen: () => void;
  onReveal: () => void;
  onDelete: () => void;
  onViewNotes: () => void;
}

const roundButton =
  "flex h-10 w-10 items-center justify-center rounded-full bg-white/90 text-gray-800 hover:bg-white";

export function SelectMark({ selected }: { selected: boolean }) {
  return selected ? (
    <CheckSquare size={20} className="text-blue-600" />
  ) : (
    <Square size={20} className="text-gray-400" />
  );
}

export function HistoryCard({ entry, actions }: { entry: HistoryItem; actions: EntryActions }) {
  const { t } = useTranslation();
  const { selecting, selected } = actions;
  return (
    <div
      data-testid="history-entry"
      onClick={selecting ? actions.onToggle : undefined}
      className={`group relative overflow-hidden rounded-xl border ${
        // One background per state: beside the plain one, the selected tint would not show.
        selecting && selected
          ? "border-blue-500 bg-blue-50 dark:bg-blue-950/40"
          : "border-gray-200 bg-white dark:border-gray-800 dark:bg-gray-900"
      } ${selecting ? "cursor-pointer" : ""}`}
    >
      <div className="relative aspect-video bg-gray-200 dark:bg-gray-800">
        <Thumbnail
          src={entry.thumbnail}
          alt={entry.title}
          className="h-full w-full object-cover"
          fallback={
            <div
              className={`flex h-full w-full items-center justify-center text-gray-400 ${
                selecting ? "" : "group-hover:invisible"
              }`}
            >
              <Play size={32} />
            </div>
          }
        />
        {entry.duration !== null && (
          <span className="absolute bottom-1.5 right-1.5 rounded bg-black/75 px-1.5 py-0.5 text-xs text-white">
            {formatDuration(entry.duration)}
          </span>
        )}
        {selecting ? (
          <span className="absolute left-2 top-2 rounded bg-white/90 dark:bg-gray-900/90">
            <SelectMark selected={selected} />
          </span>
        ) : (
          <div className="absolute inset-0 hidden items-center justify-center gap-3 bg-black/40 group-hover:flex">
            <button
              type="button"
              className={roundButton}
              title={t("history.openFile")}
              aria-label={t("history.openFile")}
              onClick={actions.onOpen}
            >
              <Play size={18} />
            </button>
            <button
              type="button"
              className={roundButton}
              title={t("history.showInFolder")}
              aria-label={t("history.showInFolder")}
              onClick={actions.onReveal}
            >
              <Folder size={18} />
            </button>
          </div>
        )}
      </div>
      <div className="p-3">
        <h3 className="line-clamp-2 text-sm font-medium text-gray-900 dark:text-gray-100">
          {entry.title}
        </h3>
        {entry.uploader && (
          <p className="truncate text-xs text-gray-500 dark:text-gray-400">{entry.uploader}</p>
        )}
        <div className="mt-1 flex items-center justify-between gap-2 text-xs text-gray-500 dark:text-gray-400">
          <span>{sizeText(entry)}</span>
          <span className="flex items-center gap-1">
            <span>{formatHistoryDate(entry.downloadedAt)}</span>
            {/* In the row beside the date, its place kept while hidden, so it covers nothing. */}
            {!selecting && (
              <button
                type="button"
                title={t("history.deleteRecord")}
                aria-label={t("history.deleteRecord")}
                onClick={actions.onDelete}
                className="invisible -my-1 rounded-md p-1 text-gray-400 hover:bg-red-50 hover:text-red-600 group-hover:visible dark:hover:bg-red-950"
              >
                <Trash2 size={14} />
              </button>
            )}
          </span>
        </div>
      </div>
    </div>
  );
}
