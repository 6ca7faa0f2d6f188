import { CheckSquare, History, LayoutGrid, List, Loader2, Search, Trash2, X } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { EmptyState } from "../../components/EmptyState";
import { clearHistory, deleteHistoryItems, getHistory, showInFolder } from "../../lib/commands";
import type { HistoryItem } from "../../lib/types";
import { HistoryGrid, HistoryList, type EntryHandlers } from "./HistoryEntries";
import {
  historySearch,
  pressSelectToggle,
  toggleOffersDeselect,
  toggleSelected,
  wholeHistory,
  withoutIds,
  type EarlyRemovals,
} from "./historyRules";
import { openFileOrReveal } from "./openFileOrReveal";

/** `make` of each entry, made once per entry object. */
function onePerEntry<T>(make: (entry: HistoryItem) => T): (entry: HistoryItem) => T {
  const made = new WeakMap<HistoryItem, T>();
  return (entry) => {
    if (!made.has(entry)) made.set(entry, make(entry));
    return made.get(entry)!;
  };
}

const secondaryButton =
  "flex items-center gap-1.5 rounded-lg border border-gray-300 px-3 py-1.5 text-sm text-gray-700 hover:bg-gray-50 dark:border-gray-600 dark:text-gray-300 dark:hover:bg-gray-800";

export function HistoryPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [entries, setEntries] = useState<HistoryItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [view, setView] = useState<"grid" | "list">("grid");
  const [selecting, setSelecting] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);

  // While a long history is on its way after its newest entries: what the page removed meanwhile.
  const early = useRef<EarlyRemovals | null>(null);

  useEffect(() => {
    let current = true;
    const removed: EarlyRemovals = { ids: new Set(), all: false };
    early.current = removed;
    getHistory((newest) => {
      // A long history shows its newest entries while the rest is still on its way: drawn now,
      // not after the rest has been taken in.
      if (!current) return;
      flushSync(() => {
        setEntries(newest);
        setLoading(false);
      });
    })
      .then((items) => current && setEntries(wholeHistory(items, removed)))
      // A failed load is not shown: the page shows its empty state.
      .catch(() => current && setEntries([]))
      .finally(() => {
        if (early.current === removed) early.current = null;
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, []);

  // The box shows each key at once; the list follows the deferred text, in a render that the
  // next key interrupts, so typing never waits for a long history to be filtered.
  const deferredSearch = useDeferredValue(search);
  const searchIn = useMemo(() => historySearch(entries), [entries]);
  const shown = useMemo(() => searchIn(deferredSearch), [searchIn, deferredSearch]);
  const selected = useMemo(() => new Set(selection), [selection]);
  // State, not a ref: the windowed entries need the box once it exists, in the render after.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);

  const leaveSelection = () => {
    setSelecting(false);
    setSelection([]);
  };

  const deleteOne = useCallback(
    async (id: string) => {
      if (!window.confirm(t("history.confirmDelete"))) return;
      try {
        await deleteHistoryItems([id]);
      } catch {
        return;
      }
      early.current?.ids.add(id);
      setEntries((list) => withoutIds(list, [id]));
    },
    [t],
  );

  const deleteSelection = async () => {
    if (selection.length === 0) return;
    if (!window.confirm(t("history.confirmDeleteSelected", { count: selection.length }))) return;
    const ids = selection;
    try {
      await deleteHistoryItems(ids);
    } catch {
      return;
    }
    ids.forEach((id) => early.current?.ids.add(id));
    setEntries((list) => withoutIds(list, ids));
    leaveSelection();
  };

  const clearAll = async () => {
    if (!window.confirm(t("history.confirmClearAll"))) return;
    try {
      await clearHistory();
    } catch {
      return;
    }
    if (early.current) early.current.all = true;
    setEntries([]);
    leaveSelection();
  };

  // One set of handlers per entry for as long as the page shows it, so memoised cards can skip.
  const handlersFor = useMemo(
    () =>
      onePerEntry((entry): EntryHandlers => ({
        onToggle: () => setSelection((s) => toggleSelected(s, entry.id)),
        onOpen: () => void openFileOrReveal(entry.filePath),
        // A failed reveal is not shown: the file may be gone, and there is nothing else to offer.
        onReveal: () => void showInFolder(entry.filePath).catch(() => {}),
        onDelete: () => void deleteOne(entry.id),
        onViewNotes: () => void navigate("/ai-notes"),
      })),
    [deleteOne, navigate],
  );

  if (loading) {
    return (
      <div className="flex h-full items-center justify-center text-gray-400">
        <Loader2 size={32} className="animate-spin" aria-label="Loading" />
      </div>
    );
  }

  const viewButton = (which: "grid" | "list") =>
    `rounded-md p-1.5 ${view === which ? "bg-gray-200 text-gray-900 dark:bg-gray-700 dark:text-gray-100" : "text-gray-500 hover:text-gray-800 dark:text-gray-400"}`;

  return (
    <div ref={setScroller} className="h-full overflow-y-auto px-6 pb-8">
      <header className="mb-4 flex items-center gap-2">
        <h1 className="mr-auto text-xl font-semibold text-gray-900 dark:text-gray-100">
          {t("history.title")}
        </h1>
        {entries.length > 0 && !selecting && (
          <>
            <button type="button" className={secondaryButton} onClick={() => setSelecting(true)}>
              <CheckSquare size={14} />
              {t("history.select")}
            </button>
            <button type="button" className={secondaryButton} onClick={() => void clearAll()}>
              <Trash2 size={14} />
              {t("history.clearAll")}
            </button>
          </>
        )}
        {selecting && (
          <>
            <button
              type="button"
              className={secondaryButton}
              onClick={() => setSelection(pressSelectToggle(selection, shown))}
            >
              {toggleOffersDeselect(selection, shown)
                ? t("history.deselectAll")
                : t("history.selectAll")}
            </button>
            {selection.length > 0 && (
              <button
                type="button"
                className="flex items-center gap-1.5 rounded-lg bg-red-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-red-700"
                onClick={() => void deleteSelection()}
              >
                <Trash2 size={14} />
                {t("history.deleteSelected", { count: selection.length })}
              </button>
            )}
            <button
              type="button"
              className={secondaryButton}
              onClick={leaveSelection}
              aria-label={t("common.close")}
            >
              <X size={14} />
            </button>
          </>
        )}
        <div className="ml-2 flex gap-1">
          <button
            type="button"
            className={viewButton("grid")}
            title={t("history.grid")}
            aria-label={t("history.grid")}
            onClick={() => setView("grid")}
          >
            <LayoutGrid size={16} />
          </button>
          <button
            type="button"
            className={viewButton("list")}
            title={t("history.list")}
            aria-label={t("history.list")}
            onClick={() => setView("list")}
          >
            <List size={16} />
          </button>
        </div>
      </header>

      <div className="relative mb-4">
        <Search
          size={16}
          className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-gray-400"
        />
        <input
          className="input-field w-full pl-9"
          placeholder={t("history.searchPlaceholder")}
          aria-label={t("history.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>

      {shown.length === 0 ? (
        <EmptyState
          icon={<History size={48} strokeWidth={1} />}
          title={entries.length === 0 ? t("history.empty.title") : "No results found"}
          description={entries.length === 0 ? t("history.empty.description") : ""}
        />
      ) : view === "grid" ? (
        <HistoryGrid {...{ shown, selecting, selected, handlersFor, scroller }} />
      ) : (
        <HistoryList {...{ shown, selecting, selected, handlersFor, scroller }} />
      )}
    </div>
  );
}
