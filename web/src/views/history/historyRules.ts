// Which history entries are shown and how the selection behaves; kept pure for tables of cases.
import { formatBytes } from "../../lib/format";
import type { HistoryItem } from "../../lib/types";

/**
 * A search over `entries`: the entries whose title, or uploader when there is one, contains the
 * search text, ignoring case, in their order. The lower-cased texts are made once, not per key,
 * and only at the first search: a long history shows without waiting for them.
 */
export function historySearch(entries: HistoryItem[]): (search: string) => HistoryItem[] {
  let lowered: { titles: string[]; uploaders: string[] } | undefined;
  return (search) => {
    const needle = search.toLowerCase();
    if (!needle) return entries;
    lowered ??= {
      titles: entries.map((entry) => entry.title.toLowerCase()),
      uploaders: entries.map((entry) => (entry.uploader ?? "").toLowerCase()),
    };
    const { titles, uploaders } = lowered;
    return entries.filter(
      (_, index) => titles[index].includes(needle) || uploaders[index].includes(needle),
    );
  };
}

/** The toggle offers "Deselect All" exactly when the counts match, hidden selections included. */
export function toggleOffersDeselect(selection: readonly string[], shown: HistoryItem[]): boolean {
  return selection.length === shown.length;
}

/** Toggles one id, keeping the order in which ids were selected. */
export function toggleSelected(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((s) => s !== id) : [...selection, id];
}

export function pressSelectToggle(selection: readonly string[], shown: HistoryItem[]): string[] {
  return toggleOffersDeselect(selection, shown) ? [] : shown.map((entry) => entry.id);
}

/**
 * What was removed while only the newest entries of a long history were shown: the ids deleted,
 * or everything after "Clear all". The whole history may have been read before the removal.
 */
export interface EarlyRemovals {
  ids: Set<string>;
  all: boolean;
}

/** The whole history as it arrives, without what was removed while it was on its way. */
export function wholeHistory(items: HistoryItem[], removed: EarlyRemovals): HistoryItem[] {
  if (removed.all) return [];
  return removed.ids.size === 0 ? items : items.filter((entry) => !removed.ids.has(entry.id));
}

export function withoutIds(entries: HistoryItem[], ids: readonly string[]): HistoryItem[] {
  const gone = new Set(ids);
  return entries.filter((entry) => !gone.has(entry.id));
}

/** The size column: the file size when known, else the format the entry was downloaded with. */
export function sizeText(entry: HistoryItem): string {
  return entry.fileSize && entry.fileSize > 0 ? formatBytes(entry.fileSize) : entry.format;
}
