/*
 * The AI notes view's list of history entries, windowed: only the entries in and near the view
 * are in the document. Each entry renders again only when its own record or selection changes, so
 * marks filling in one by one cost one small render each. The ids in view (the virtualiser's own
 * visible range, without the entries drawn beyond it) are reported as the list scrolls, so their
 * stored records can be fetched.
 */
import { useVirtualizer } from "@tanstack/react-virtual";
import { BrainCircuit, Clock, FileText } from "lucide-react";
import { memo, useCallback, useEffect, useRef, type Ref } from "react";

import { formatTimestamp } from "../../lib/notesExport";
import type { NotesEntry } from "../../lib/types";

const NotesItem = memo(function NotesItem({
  entry: { historyItem, transcription, summary },
  selected,
  onSelect,
  ref,
  index,
}: {
  entry: NotesEntry;
  selected: boolean;
  onSelect: (id: string) => void;
  ref: Ref<HTMLLIElement>;
  index: number;
}) {
  return (
    <li ref={ref} data-index={index} data-testid="notes-entry">
      <button
        type="button"
        aria-current={selected ? "true" : undefined}
        onClick={() => onSelect(historyItem.id)}
        className={`w-full rounded-lg px-3 py-2 text-left ${
          selected ? "bg-blue-100 dark:bg-blue-900/40" : "hover:bg-gray-100 dark:hover:bg-gray-800"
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
});

export function NotesList({
  entries,
  selectedId,
  onSelect,
  onVisible,
}: {
  entries: NotesEntry[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  /** The ids of the entries in view, whenever that range changes. */
  onVisible: (ids: string[]) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((index: number) => entries[index].historyItem.id, [entries]);
  // The page is not built with React Compiler; memoisation here is by hand.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 52,
    getItemKey: keyOf,
    gap: 4,
    overscan: 6,
    useFlushSync: false,
  });
  const items = virtualizer.getVirtualItems();
  const inView = virtualizer.calculateRange();

  // A text, so that marks filling in (new entry objects, same ids) do not report again.
  const visible = entries
    .slice(inView?.startIndex ?? 0, (inView?.endIndex ?? -1) + 1)
    .map((entry) => entry.historyItem.id)
    .join("\n");
  useEffect(() => {
    if (visible) onVisible(visible.split("\n"));
  }, [visible, onVisible]);

  return (
    <div
      ref={scroller}
      className="w-64 shrink-0 overflow-y-auto border-r border-gray-200 p-2 dark:border-gray-800"
    >
      <div className="relative" style={{ height: virtualizer.getTotalSize() }}>
        <ul
          className="absolute left-0 top-0 flex w-full flex-col gap-1"
          style={{ transform: `translateY(${items[0]?.start ?? 0}px)` }}
        >
          {items.map((item) => {
            const entry = entries[item.index];
            return (
              <NotesItem
                key={entry.historyItem.id}
                ref={virtualizer.measureElement}
                index={item.index}
                entry={entry}
                selected={entry.historyItem.id === selectedId}
                onSelect={onSelect}
              />
            );
          })}
        </ul>
      </div>
    </div>
  );
}
