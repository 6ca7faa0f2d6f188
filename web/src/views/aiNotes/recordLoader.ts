/*
 * Fetches the stored transcript and notes of the entries the user can see (those in view, the
 * selected one), both calls per item, a bounded number of items at a time. Only those entries can
 * show a mark, and asking about the whole history would keep the core and the page busy for as
 * long as the history is long. An item is asked about at most once per loader: its answer, or its
 * failure, stands for the rest of the visit. A failed call reports nothing for its half: the entry
 * stays without that mark.
 */
import type { HistoryItem, NotesEntry, StoredSummary, StoredTranscription } from "../../lib/types";

export interface RecordCalls {
  transcription(historyItemId: string): Promise<StoredTranscription | null>;
  summary(historyItemId: string): Promise<StoredSummary | null>;
}

/** One answer that arrived: the item's id and the half that answered. */
export type RecordAnswer =
  | { id: string; transcription: StoredTranscription | null }
  | { id: string; summary: StoredSummary | null };

export interface RecordLoader {
  /**
   * The items wanted now, most wanted first. It replaces the last list: an item that was waiting
   * for its turn and is no longer wanted (scrolled out of view) is not asked about.
   */
  want(ids: readonly string[]): void;
  /** No further calls are sent and no further answer is reported. */
  stop(): void;
}

export function loadRecords(
  calls: RecordCalls,
  onAnswer: (answer: RecordAnswer) => void,
  itemsInFlight: number,
): RecordLoader {
  const asked = new Set<string>();
  let waiting: string[] = [];
  let running = 0;
  let stopped = false;

  const report = (answer: RecordAnswer) => {
    if (!stopped) onAnswer(answer);
  };

  const fill = () => {
    while (!stopped && running < itemsInFlight && waiting.length > 0) {
      const id = waiting.shift()!;
      if (asked.has(id)) continue;
      asked.add(id);
      running += 1;
      const transcription = calls.transcription(id).then(
        (record) => report({ id, transcription: record }),
        () => {}, // a failed call leaves the entry without this mark
      );
      const summary = calls.summary(id).then(
        (record) => report({ id, summary: record }),
        () => {}, // a failed call leaves the entry without this mark
      );
      void Promise.all([transcription, summary]).then(() => {
        running -= 1;
        fill();
      });
    }
  };

  return {
    want(ids) {
      waiting = ids.filter((id) => !asked.has(id));
      fill();
    },
    stop() {
      stopped = true;
      waiting = [];
    },
  };
}

/**
 * The entries of the whole history, newest first, as it arrives after its newest entries were
 * shown: an entry already shown keeps what it has gathered meanwhile (a transcript made during
 * this visit).
 */
export function withWholeHistory(shown: NotesEntry[], items: readonly HistoryItem[]): NotesEntry[] {
  const known = new Map(shown.map((entry) => [entry.historyItem.id, entry]));
  return items.map(
    (historyItem) =>
      known.get(historyItem.id) ?? { historyItem, transcription: null, summary: null },
  );
}

/**
 * The entries with the answers filled in. A field already set keeps its value: it was made during
 * this visit, after the stored record was read. Entries without an answer keep their identity.
 */
export function withAnswers(entries: NotesEntry[], answers: readonly RecordAnswer[]): NotesEntry[] {
  const byId = new Map<string, RecordAnswer[]>();
  for (const answer of answers) byId.set(answer.id, [...(byId.get(answer.id) ?? []), answer]);
  if (byId.size === 0) return entries;
  return entries.map((entry) => {
    const mine = byId.get(entry.historyItem.id);
    if (!mine) return entry;
    let next = entry;
    for (const answer of mine) {
      if ("transcription" in answer && next.transcription === null && answer.transcription) {
        next = { ...next, transcription: answer.transcription };
      }
      if ("summary" in answer && next.summary === null && answer.summary) {
        next = { ...next, summary: answer.summary };
      }
    }
    return next;
  });
}
