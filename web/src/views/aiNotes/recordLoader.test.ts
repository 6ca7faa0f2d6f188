import { describe, expect, it } from "vitest";

import type { HistoryItem, NotesEntry, StoredSummary, StoredTranscription } from "../../lib/types";
import { loadRecords, withAnswers, withWholeHistory, type RecordAnswer } from "./recordLoader";

/** Calls that wait until the test answers them, so the order and the count in flight show. */
function heldCalls() {
  const open = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const sent: string[] = [];
  const call = (kind: string) => (id: string) =>
    new Promise<never>((resolve, reject) => {
      sent.push(`${kind}:${id}`);
      open.set(`${kind}:${id}`, { resolve: resolve as (v: unknown) => void, reject });
    });
  const settle = async (key: string, outcome: { value: unknown } | { error: unknown }) => {
    const waiting = open.get(key)!;
    open.delete(key);
    if ("value" in outcome) waiting.resolve(outcome.value);
    else waiting.reject(outcome.error);
    await new Promise((done) => setTimeout(done, 0));
  };
  return {
    calls: { transcription: call("t"), summary: call("s") },
    sent,
    inFlight: () => open.size,
    settle,
  };
}

const transcription = { id: "tr" } as StoredTranscription;
const summary = { id: "su" } as StoredSummary;
const ids = Array.from({ length: 10 }, (_, i) => `h${i}`);

describe("loadRecords", () => {
  it("sends both calls per item, a bounded number of items at a time, in list order", async () => {
    const held = heldCalls();
    loadRecords(ids, held.calls, () => {}, 3);
    expect(held.sent).toEqual(["t:h0", "s:h0", "t:h1", "s:h1", "t:h2", "s:h2"]);

    // One half answering frees nothing; the item is done when both have answered.
    await held.settle("t:h0", { value: null });
    expect(held.inFlight()).toBe(5);
    await held.settle("s:h0", { value: null });
    expect(held.sent.slice(6)).toEqual(["t:h3", "s:h3"]);
    expect(held.inFlight()).toBe(6);
  });

  it("sends the preferred items next, then the rest in order, each item once", async () => {
    const held = heldCalls();
    const loader = loadRecords(ids, held.calls, () => {}, 1);
    loader.prefer(["h7", "h0", "h8"]); // h0 is already under way
    await held.settle("t:h0", { value: null });
    await held.settle("s:h0", { value: null });
    await held.settle("t:h7", { value: null });
    await held.settle("s:h7", { value: null });
    await held.settle("t:h8", { value: null });
    await held.settle("s:h8", { value: null });
    expect(held.sent.filter((call) => call.startsWith("t:"))).toEqual([
      "t:h0",
      "t:h7",
      "t:h8",
      "t:h1",
    ]);
  });

  it("reports each answer as it arrives; a failure reports nothing; after stop, nothing", async () => {
    const held = heldCalls();
    const answers: RecordAnswer[] = [];
    const loader = loadRecords(ids.slice(0, 2), held.calls, (a) => answers.push(a), 2);
    await held.settle("s:h1", { value: summary });
    expect(answers).toEqual([{ id: "h1", summary }]);
    await held.settle("t:h1", { error: "Database error: locked" });
    await held.settle("t:h0", { value: transcription });
    expect(answers).toEqual([
      { id: "h1", summary },
      { id: "h0", transcription },
    ]);
    loader.stop();
    await held.settle("s:h0", { value: summary });
    expect(answers).toHaveLength(2);
  });
});

describe("withAnswers", () => {
  const entry = (id: string, fields: Partial<NotesEntry> = {}): NotesEntry => ({
    historyItem: { id } as HistoryItem,
    transcription: null,
    summary: null,
    ...fields,
  });

  it("fills the answered fields, keeps records made on this visit and untouched entries", () => {
    const made = { id: "made-now" } as StoredTranscription;
    const before = [entry("a"), entry("b", { transcription: made }), entry("c")];
    const after = withAnswers(before, [
      { id: "a", transcription },
      { id: "a", summary },
      { id: "b", transcription },
      { id: "b", summary: null },
    ]);
    expect(after[0]).toEqual(entry("a", { transcription, summary }));
    expect(after[1].transcription).toBe(made);
    expect(after[1].summary).toBeNull();
    expect(after[2]).toBe(before[2]);
  });
});

describe("withWholeHistory", () => {
  it("keeps what the newest entries gathered while the rest was on its way, in the history's order", () => {
    const made = { id: "made-now" } as StoredTranscription;
    const shown: NotesEntry[] = [
      { historyItem: { id: "a" } as HistoryItem, transcription: made, summary: null },
    ];
    const whole = withWholeHistory(shown, [{ id: "a" }, { id: "b" }] as HistoryItem[]);
    expect(whole.map((entry) => entry.historyItem.id)).toEqual(["a", "b"]);
    expect(whole[0]).toBe(shown[0]);
    expect(whole[1]).toEqual({ historyItem: { id: "b" }, transcription: null, summary: null });
  });
});
