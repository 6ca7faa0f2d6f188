import { BrainCircuit, Clock, FileText } from "lucide-react";

import { formatTimestamp } from "../../lib/notesExport";
import type { NotesEntry } from "../../lib/types";

export function NotesList({
  entries,
  selectedId,
  onSelect,
}: {
  entries: NotesEntry[];
  selectedId: string | null;
  onSelect: (id: string) => void;
}) {
  return (
    <ul className="flex w-64 shrink-0 flex-col gap-1 overflow-y-auto border-r border-gray-200 p-2 dark:border-gray-800">
      {entries.map(({ historyItem, transcription, summary }) => {
        const selected = historyItem.id === selectedId;
        return (
          <li key={historyItem.id}>
            <button
              type="button"
              aria-current={selected ? "true" : undefined}
              onClick={() => onSelect(historyItem.id)}
              className={`w-full rounded-lg px-3 py-2 text-left ${
                selected
                  ? "bg-blue-100 dark:bg-blue-900/40"
                  : "hover:bg-gray-100 dark:hover:bg-gray-800"
              }`}
            >
              <span
                className="block truncate text-sm font-medium text-gray-900 dark:text-gray-100"
                title={historyItem.title}
              >
                {historyItem.title}
              </span>
              <span className="mt-0.5 flex flex-wrap items-center gap-x-2.5 text-xs text-gray-500 dark:text-gray-400">
                {historyItem.duration ? (
                  <span className="flex items-center gap-1">
                    <Clock size={11} />
                    {formatTimestamp(historyItem.duration)}
                  </span>
                ) : null}
                {transcription && (
                  <span className="flex items-center gap-1">
                    <FileText size={11} />
                    Transcript
                  </span>
                )}
                {summary && (
                  <span className="flex items-center gap-1">
                    <BrainCircuit size={11} />
                    Summary
                  </span>
                )}
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
