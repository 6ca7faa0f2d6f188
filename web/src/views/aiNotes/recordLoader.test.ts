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

/** A step of a visit, and the items asked about so far once it has run, in the order asked. */
type Step =
  | { want: string[]; asked: string[] }
  | { answer: string; asked: string[] } // both halves answer: nothing stored
  | { fail: string; asked: string[] } // both halves fail
  | { stop: true; asked: string[] };

describe("loadRecords", () => {
  const visits: { name: string; itemsInFlight: number; steps: Step[] }[] = [
    {
      name: "asks about the wanted items only, in the order wanted, a bounded number at a time",
      itemsInFlight: 2,
      steps: [
        { want: ["h5", "h2", "h8"], asked: ["h5", "h2"] },
        { answer: "h2", asked: ["h5", "h2", "h8"] },
        { answer: "h5", asked: ["h5", "h2", "h8"] },
        { answer: "h8", asked: ["h5", "h2", "h8"] },
      ],
    },
    {
      name: "skips items scrolled out of view before their turn",
      itemsInFlight: 1,
      steps: [
        { want: ["h0", "h1", "h2"], asked: ["h0"] },
        { want: ["h6", "h7"], asked: ["h0"] },
        { answer: "h0", asked: ["h0", "h6"] },
        { answer: "h6", asked: ["h0", "h6", "h7"] },
        { answer: "h7", asked: ["h0", "h6", "h7"] },
      ],
    },
    {
      name: "never asks about an item twice: answered, failed, in flight or listed twice",
      itemsInFlight: 2,
      steps: [
        { want: ["h0", "h1"], asked: ["h0", "h1"] },
        { want: ["h1", "h0", "h2"], asked: ["h0", "h1"] },
        { answer: "h0", asked: ["h0", "h1", "h2"] },
        { fail: "h1", asked: ["h0", "h1", "h2"] },
        { want: ["h1", "h0", "h3", "h3", "h2"], asked: ["h0", "h1", "h2", "h3"] },
        { answer: "h2", asked: ["h0", "h1", "h2", "h3"] },
        { answer: "h3", asked: ["h0", "h1", "h2", "h3"] },
        { want: ["h0", "h1", "h2", "h3"], asked: ["h0", "h1", "h2", "h3"] },
      ],
    },
    {
      name: "asks nothing more once stopped",
      itemsInFlight: 1,
      steps: [
        { want: ["h0", "h1"], asked: ["h0"] },
        { stop: true, asked: ["h0"] },
        { answer: "h0", asked: ["h0"] },
        { want: ["h4"], asked: ["h0"] },
      ],
    },
  ];

  it.each(visits)("$name", async ({ itemsInFlight, steps }) => {
    const held = heldCalls();
    const loader = loadRecords(held.calls, () => {}, itemsInFlight);
    for (const step of steps) {
      if ("want" in step) loader.want(step.want);
      else if ("stop" in step) loader.stop();
      else {
        const id = "answer" in step ? step.answer : step.fail;
        const outcome = "answer" in step ? { value: null } : { error: "Database error: locked" };
        await held.settle(`t:${id}`, outcome);
        await held.settle(`s:${id}`, outcome);
      }
      // Both calls of an item go together, and no item is asked about twice.
      expect(held.sent).toEqual(step.asked.flatMap((id) => [`t:${id}`, `s:${id}`]));
    }
  });

  it("frees an item's place only when both its calls have answered", async () => {
    const held = heldCalls();
    loadRecords(held.calls, () => {}, 1).want(["h0", "h1"]);
    await held.settle("t:h0", { value: null });
    expect(held.sent).toEqual(["t:h0", "s:h0"]);
    await held.settle("s:h0", { error: "Database error: locked" });
    expect(held.sent).toEqual(["t:h0", "s:h0", "t:h1", "s:h1"]);
  });

  it("reports each answer as it arrives; a failure reports nothing; after stop, nothing", async () => {
    const held = heldCalls();
    const answers: RecordAnswer[] = [];
    const loader = loadRecords(held.calls, (a) => answers.push(a), 2);
    loader.want(["h0", "h1"]);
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
