import { BrainCircuit, Folder, Play, Trash2 } from "lucide-react";
import type { Ref } from "react";
import { useTranslation } from "react-i18next";

import { IconButton } from "../../components/IconButton";
import { Thumbnail } from "../../components/Thumbnail";
import { formatDuration, formatHistoryDate } from "../../lib/format";
import type { HistoryItem } from "../../lib/types";
import { SelectMark, type EntryActions } from "./HistoryCard";
import { sizeText } from "./historyRules";

export function HistoryRow({
  entry,
  actions,
  ref,
  index,
}: {
  entry: HistoryItem;
  actions: EntryActions;
  /** For a windowed list: the row's element and its place, so it can be measured. */
  ref?: Ref<HTMLLIElement>;
  index?: number;
}) {
  const { t } = useTranslation();
  const { selecting, selected } = actions;
  const details = [
    entry.uploader,
    entry.duration !== null ? formatDuration(entry.duration) : null,
    sizeText(entry),
    formatHistoryDate(entry.downloadedAt),
  ].filter((part): part is string => !!part);
  return (
    <li
      ref={ref}
      data-index={index}
      data-testid="history-entry"
      onClick={selecting ? actions.onToggle : undefined}
      className={`group flex items-center gap-3 rounded-lg border p-2 ${
        selecting && selected
          ? "border-blue-500 bg-blue-50 dark:bg-blue-950/40"
          : "border-transparent hover:bg-white dark:hover:bg-gray-900"
      } ${selecting ? "cursor-pointer" : ""}`}
    >
      {selecting && <SelectMark selected={selected} />}
      <div className="flex h-12 w-20 shrink-0 items-center justify-center overflow-hidden rounded bg-gray-200 text-gray-400 dark:bg-gray-800">
        <Thumbnail
          src={entry.thumbnail}
          alt=""
          className="h-full w-full object-cover"
          fallback={<Play size={18} />}
        />
      </div>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-gray-900 dark:text-gray-100">
          {entry.title}
        </p>
        <p className="truncate text-xs text-gray-500 dark:text-gray-400">{details.join(" · ")}</p>
      </div>
      {!selecting && (
        <div className="hidden shrink-0 items-center gap-1 group-hover:flex">
          <IconButton label={t("history.openFile")} onClick={actions.onOpen}>
            <Play size={16} />
          </IconButton>
          <IconButton label={t("history.showInFolder")} onClick={actions.onReveal}>
            <Folder size={16} />
          </IconButton>
          <IconButton label={t("history.viewNotes")} onClick={actions.onViewNotes}>
            <BrainCircuit size={16} />
          </IconButton>
          <IconButton label={t("history.deleteRecord")} onClick={actions.onDelete} tone="danger">
            <Trash2 size={16} />
          </IconButton>
        </div>
      )}
    </li>
  );
}
