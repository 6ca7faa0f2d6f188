/*
 * Fetches each history item's stored transcript and notes after the list is shown: both calls per
 * item, a bounded number of items at a time, so a long history never floods the bridge. Items asked
 * for with `prefer` (the visible ones, the selected one) go before the rest, which follow in list
 * order. A failed call reports nothing for its half: the entry stays without that mark.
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
  /** These items go next, in this order, before the rest. */
  prefer(ids: readonly string[]): void;
  /** No further calls are sent and no further answer is reported. */
  stop(): void;
}

export function loadRecords(
  ids: readonly string[],
  calls: RecordCalls,
  onAnswer: (answer: RecordAnswer) => void,
  itemsInFlight: number,
): RecordLoader {
  const waiting = new Set(ids);
  const inOrder = ids[Symbol.iterator]();
  let preferred: string[] = [];
  let running = 0;
  let stopped = false;

  const next = (): string | undefined => {
    while (preferred.length > 0) {
      const id = preferred.shift()!;
      if (waiting.has(id)) return id;
    }
    for (let step = inOrder.next(); !step.done; step = inOrder.next()) {
      if (waiting.has(step.value)) return step.value;
    }
    return undefined;
  };

  const report = (answer: RecordAnswer) => {
    if (!stopped) onAnswer(answer);
  };

  const fill = () => {
    while (!stopped && running < itemsInFlight) {
      const id = next();
      if (id === undefined) return;
      waiting.delete(id);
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

  fill();
  return {
    prefer(wanted) {
      preferred = wanted.filter((id) => waiting.has(id));
      fill();
    },
    stop() {
      stopped = true;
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
