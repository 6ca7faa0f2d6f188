import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BridgeEvent } from "./bridge";
import {
  TranscriptionCancelledError,
  listenTranscriptionEvents,
  runTranscriptionJob,
  toTranscriptionResult,
  transcribeHistoryItem,
  type TranscriptionDependencies,
  type TranscriptionEventHandlers,
  type TranscriptionProgress,
} from "./transcriptionJob";
import { desktopCommands, type Invoke } from "./desktopCommands";
import type { Commands } from "./commands";
import type { HistoryItem, TranscriptionJob } from "./types";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function job(fields: Partial<TranscriptionJob> = {}): TranscriptionJob {
  return {
    id: "job-1",
    filePath: "/media/talk.mp4",
    model: "base",
    language: "en",
    status: "processing",
    progress: 10,
    modelDownloaded: null,
    modelTotal: null,
    error: null,
    text: null,
    segments: [],
    srtPath: null,
    vttPath: null,
    txtPath: null,
    createdAt: "2025-03-01T10:20:30.123Z",
    ...fields,
  };
}

/** Flushes answered promises without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

/**
 * A core whose answers the test scripts: `listen` and `start` answer when the test says so (at
 * once unless held), `status` answers the queued records in turn and then the last one again.
 */
function scriptedCore(options: { holdListen?: boolean; holdStart?: boolean } = {}) {
  const calls: string[] = [];
  const listening = deferred<() => void>();
  const starting = deferred<string>();
  const unlisten = vi.fn(() => calls.push("unlisten"));
  const answers: (TranscriptionJob | { fail: unknown })[] = [job()];
  let handlers: TranscriptionEventHandlers | null = null;

  const operations = {
    listen: vi.fn((h: TranscriptionEventHandlers) => {
      calls.push("listen");
      handlers = h;
      return listening.promise;
    }),
    start: vi.fn(() => {
      calls.push("start");
      return starting.promise;
    }),
    status: vi.fn(async (id: string) => {
      calls.push(`status ${id}`);
      const answer = answers.length > 1 ? answers.shift()! : answers[0];
      if ("fail" in answer) throw answer.fail;
      return answer;
    }),
    cancel: vi.fn(async (id: string) => {
      calls.push(`cancel ${id}`);
    }),
  };
  if (!options.holdListen) listening.resolve(unlisten);
  if (!options.holdStart) starting.resolve("job-1");

  const reports: TranscriptionProgress[] = [];
  const controller = new AbortController();
  const outcome: { value?: TranscriptionJob; error?: unknown; settled: boolean } = {
    settled: false,
  };

  return {
    calls,
    operations,
    unlisten,
    reports,
    controller,
    outcome,
    listening,
    starting,
    /** The answers of the next status queries, in order; the last one repeats. */
    answer(...records: (TranscriptionJob | { fail: unknown })[]) {
      answers.splice(0, answers.length, ...records);
    },
    get events(): TranscriptionEventHandlers {
      if (!handlers) throw new Error("not listening");
      return handlers;
    },
    run(pollIntervalMs?: number) {
      runTranscriptionJob(
        operations,
        (report) => reports.push(report),
        controller.signal,
        pollIntervalMs,
      ).then(
        (value) => Object.assign(outcome, { value, settled: true }),
        (error: unknown) => Object.assign(outcome, { error, settled: true }),
      );
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("runTranscriptionJob", () => {
  it("listens, starts, reports pending, queries at once and one interval after each query", async () => {
    const core = scriptedCore();
    const slowStatus = deferred<TranscriptionJob>();
    core.operations.status.mockImplementationOnce(async (id) => {
      core.calls.push(`status ${id}`);
      return slowStatus.promise;
    });
    core.run();
    await settle();
    expect(core.calls).toEqual(["listen", "start", "status job-1"]);
    expect(core.reports).toEqual([
      { jobId: "job-1", status: "pending", progress: 0, downloaded: null, total: null },
    ]);

    // The next query is counted from the end of the previous one.
    await vi.advanceTimersByTimeAsync(500);
    slowStatus.resolve(job({ status: "converting", progress: null }));
    await vi.advanceTimersByTimeAsync(1499);
    expect(core.operations.status).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.operations.status).toHaveBeenCalledTimes(2);
    expect(core.reports.map((r) => [r.status, r.progress])).toEqual([
      ["pending", 0],
      ["converting", null],
      ["processing", 10],
    ]);

    const done = job({ status: "completed", progress: 100, text: "hello" });
    core.answer(done);
    await vi.advanceTimersByTimeAsync(1500);
    expect(core.outcome).toEqual({ value: done, settled: true });
    expect(core.unlisten).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);

    // Nothing of the job reaches the view once the run has ended.
    core.events.onProgress({ id: "job-1", status: "processing", progress: 99 });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(core.operations.status).toHaveBeenCalledTimes(3);
    expect(core.reports).toHaveLength(3);
  });

  it("takes events of its own job and of no job, and ignores another job's", async () => {
    const core = scriptedCore();
    core.run();
    await settle();
    core.events.onProgress({ id: "job-2", status: "processing", progress: 70 });
    core.events.onModelProgress({ id: "job-2", model: "base", downloaded: 5, total: 10 });
    core.events.onComplete({ id: "job-2" });
    core.events.onError({ id: "job-2", error: "other job failed", cancelled: false });
    core.events.onModelProgress({ id: null, model: "base", downloaded: 999, total: 2000 });
    core.events.onProgress({ id: "job-1", status: "processing", progress: 30 });
    core.events.onModelProgress({ id: "job-1", model: "base", downloaded: 5, total: 0 });
    await settle();

    expect(core.outcome.settled).toBe(false);
    expect(core.operations.status).toHaveBeenCalledTimes(1);
    expect(core.reports.slice(2)).toEqual([
      { jobId: "job-1", status: "downloading_model", progress: 49, downloaded: 999, total: 2000 },
      { jobId: "job-1", status: "processing", progress: 30, downloaded: 999, total: 2000 },
      { jobId: "job-1", status: "downloading_model", progress: 0, downloaded: 5, total: 0 },
    ]);
    core.controller.abort();
    core.answer(job({ status: "cancelled" }));
    await vi.advanceTimersByTimeAsync(1500);
    expect(core.outcome.error).toBeInstanceOf(TranscriptionCancelledError);
  });

  it("keeps the model counts of the record only when it names a model size", async () => {
    const core = scriptedCore();
    core.answer(
      job({ status: "downloading_model", progress: 40, modelDownloaded: 40, modelTotal: 100 }),
      job({ status: "processing", progress: 5, modelDownloaded: 0, modelTotal: 0 }),
      job({ status: "completed" }),
    );
    core.run();
    await vi.advanceTimersByTimeAsync(3000);
    expect(core.reports.map((r) => [r.status, r.progress, r.downloaded, r.total])).toEqual([
      ["pending", 0, null, null],
      ["downloading_model", 40, 40, 100],
      ["processing", 5, 40, 100],
    ]);
    expect(core.outcome.settled).toBe(true);
  });

  it("holds events that come before the id, then replays them in order after pending", async () => {
    const core = scriptedCore({ holdStart: true });
    const done = job({ status: "completed", text: "from the query" });
    core.answer(done);
    core.run();
    await settle();
    core.events.onProgress({ id: "job-1", status: "processing", progress: 80 });
    core.events.onProgress({ id: "job-9", status: "processing", progress: 11 });
    core.events.onComplete({ id: "job-1" });
    await settle();
    expect(core.operations.status).not.toHaveBeenCalled();
    expect(core.reports).toEqual([]);

    core.starting.resolve("job-1");
    await settle();
    expect(core.reports.map((r) => [r.status, r.progress])).toEqual([
      ["pending", 0],
      ["processing", 80],
    ]);
    expect(core.outcome).toEqual({ value: done, settled: true });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends at once on an abort before listening answered, and removes the late listeners", async () => {
    const core = scriptedCore({ holdListen: true });
    core.run();
    await settle();
    core.controller.abort();
    await settle();
    expect(core.outcome.error).toBeInstanceOf(TranscriptionCancelledError);
    expect((core.outcome.error as Error).message).toBe("Transcription cancelled");
    expect(core.unlisten).not.toHaveBeenCalled();

    core.listening.resolve(core.unlisten);
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.calls).toEqual(["listen", "unlisten"]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends with the cancellation when the signal was aborted before the run began", async () => {
    const core = scriptedCore();
    core.controller.abort();
    core.run();
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.outcome.error).toBeInstanceOf(TranscriptionCancelledError);
    expect(core.calls).toEqual(["listen", "unlisten"]);
  });

  it("ends at once on an abort during start, and cancels the job once its id arrives", async () => {
    const core = scriptedCore({ holdStart: true });
    core.run();
    await settle();
    core.events.onProgress({ id: "job-1", status: "converting", progress: 0 });
    core.controller.abort();
    await settle();
    expect(core.outcome.error).toBeInstanceOf(TranscriptionCancelledError);
    expect(core.calls).toEqual(["listen", "start", "unlisten"]);

    core.starting.resolve("job-1");
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.calls).toEqual(["listen", "start", "unlisten", "cancel job-1"]);
    expect(core.reports).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["cancelled", job({ status: "cancelled", error: null }), "Transcription cancelled"],
    ["completed first", job({ status: "completed" }), null],
  ])(
    "on an abort while running, cancels once and ends when the job reports it (%s)",
    async (_, ending, message) => {
      const core = scriptedCore();
      core.operations.cancel.mockImplementation(async (id) => {
        core.calls.push(`cancel ${id}`);
        throw "Transcription error: already ending";
      });
      core.run();
      await settle();
      core.controller.abort();
      await vi.advanceTimersByTimeAsync(1500);
      expect(core.calls.filter((c) => c.startsWith("cancel"))).toEqual(["cancel job-1"]);
      expect(core.outcome.settled).toBe(false);

      core.answer(ending);
      await vi.advanceTimersByTimeAsync(1500);
      if (message === null) {
        expect(core.outcome.value).toBe(ending);
      } else {
        expect(core.outcome.error).toBeInstanceOf(TranscriptionCancelledError);
        expect((core.outcome.error as Error).message).toBe(message);
      }
      expect(core.calls.filter((c) => c.startsWith("cancel"))).toHaveLength(1);
      expect(vi.getTimerCount()).toBe(0);
    },
  );

  /** What ends the run, whether it comes after the id, and the outcome it gives. */
  type Ending = [
    string,
    (core: ReturnType<typeof scriptedCore>) => void,
    "after id" | "before id",
    "cancelled" | "failed",
    string,
  ];
  it.each<Ending>([
    [
      "failed job, empty error",
      (c) => c.answer(job({ status: "failed", error: "" })),
      "after id",
      "failed",
      "Transcription failed",
    ],
    [
      "failed job, no error",
      (c) => c.answer(job({ status: "failed" })),
      "after id",
      "failed",
      "Transcription failed",
    ],
    [
      "failed job",
      (c) =>
        c.answer(
          job({ status: "failed", error: "Transcription error: whisper-cli exited with code 1" }),
        ),
      "after id",
      "failed",
      "Transcription error: whisper-cli exited with code 1",
    ],
    [
      "cancelled job",
      (c) => c.answer(job({ status: "cancelled", error: "Cancelled by the user" })),
      "after id",
      "cancelled",
      "Cancelled by the user",
    ],
    [
      "failed query",
      (c) => c.answer({ fail: "Transcription error: Transcription not found: job-1" }),
      "after id",
      "failed",
      "Transcription error: Transcription not found: job-1",
    ],
    [
      "error event",
      (c) =>
        c.events.onError({ id: "job-1", error: "Sidecar error: ffmpeg died", cancelled: false }),
      "after id",
      "failed",
      "Sidecar error: ffmpeg died",
    ],
    [
      "cancelled error event",
      (c) =>
        c.events.onError({
          id: "job-1",
          error: "Transcription cancelled by user",
          cancelled: true,
        }),
      "after id",
      "cancelled",
      "Transcription cancelled by user",
    ],
    [
      "failing start",
      (c) => c.starting.reject("IO error: File not found: /x.mp4"),
      "before id",
      "failed",
      "IO error: File not found: /x.mp4",
    ],
  ])("ends once with the outcome of a %s", async (_, cause, when, kind, message) => {
    const core = scriptedCore({ holdStart: true });
    core.run();
    await settle();
    if (when === "after id") {
      core.starting.resolve("job-1");
      await settle();
    }
    cause(core);
    // An ending between two queries must take the pending timer with it, so the clock is moved
    // only as far as the next query.
    await settle();
    if (!core.outcome.settled) await vi.advanceTimersByTimeAsync(1500);
    expect(core.outcome.settled).toBe(true);
    expect(vi.getTimerCount()).toBe(0);

    const error = core.outcome.error as Error;
    expect(error).toBeInstanceOf(Error);
    expect(error instanceof TranscriptionCancelledError).toBe(kind === "cancelled");
    expect(error.message).toBe(message);
    expect(core.unlisten).toHaveBeenCalledTimes(1);
    expect(core.operations.cancel).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("ends with the failure of listening and starts nothing", async () => {
    const core = scriptedCore({ holdListen: true });
    core.run();
    await settle();
    core.listening.reject(new Error("event system unavailable"));
    await vi.advanceTimersByTimeAsync(3000);
    expect((core.outcome.error as Error).message).toBe("event system unavailable");
    expect(core.calls).toEqual(["listen"]);
  });
});

describe("TranscriptionCancelledError", () => {
  it("is an Error of its own name, with a default message", () => {
    const error = new TranscriptionCancelledError();
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("TranscriptionCancelledError");
    expect(error.message).toBe("Transcription cancelled");
    expect(new TranscriptionCancelledError("stopped").message).toBe("stopped");
  });
});

describe("listenTranscriptionEvents", () => {
  it("registers the four events at once, hands on bare payloads and removes all four", async () => {
    const registered = new Map<string, (event: BridgeEvent<unknown>) => void>();
    const stops: string[] = [];
    const answers = new Map<string, ReturnType<typeof deferred<() => void>>>();
    const listen = <T>(name: string, handler: (event: BridgeEvent<T>) => void) => {
      registered.set(name, handler as (event: BridgeEvent<unknown>) => void);
      const answer = deferred<() => void>();
      answers.set(name, answer);
      return answer.promise;
    };
    const seen: [string, unknown][] = [];
    const handlers: TranscriptionEventHandlers = {
      onProgress: (p) => seen.push(["progress", p]),
      onModelProgress: (p) => seen.push(["model", p]),
      onComplete: (p) => seen.push(["complete", p]),
      onError: (p) => seen.push(["error", p]),
    };

    let stopAll: (() => void) | null = null;
    void listenTranscriptionEvents(handlers, listen).then((stop) => (stopAll = stop));
    expect([...registered.keys()]).toEqual([
      "transcription-progress",
      "model-download-progress",
      "transcription-complete",
      "transcription-error",
    ]);
    for (const [name, answer] of [...answers].slice(0, 3)) answer.resolve(() => stops.push(name));
    await settle();
    expect(stopAll).toBeNull();
    answers.get("transcription-error")!.resolve(() => stops.push("transcription-error"));
    await settle();

    for (const [name, handler] of registered) handler({ event: name, payload: { id: name } });
    expect(seen).toEqual([
      ["progress", { id: "transcription-progress" }],
      ["model", { id: "model-download-progress" }],
      ["complete", { id: "transcription-complete" }],
      ["error", { id: "transcription-error" }],
    ]);
    stopAll!();
    expect(stops.sort()).toEqual([...registered.keys()].sort());
  });

  it("removes the listeners it got when one registration fails", async () => {
    const stops: string[] = [];
    const listen = async (name: string) => {
      if (name === "transcription-complete") throw "listening refused";
      return () => stops.push(name);
    };
    const noop = () => {};
    await expect(
      listenTranscriptionEvents(
        { onProgress: noop, onModelProgress: noop, onComplete: noop, onError: noop },
        listen,
      ),
    ).rejects.toBe("listening refused");
    expect(stops).toHaveLength(3);
  });
});

describe("toTranscriptionResult", () => {
  const segments = [
    { start: 0, end: 1.5, text: "Hello" },
    { start: 1.5, end: 3, text: "world." },
  ];
  it.each<[string, Partial<TranscriptionJob>, string, Record<string, unknown>]>([
    ["trimmed text", { text: "  Hello world.\n", segments }, "en", { fullText: "Hello world." }],
    ["empty text: segments", { text: "", segments }, "en", { fullText: "Hello world." }],
    ["missing text: segments", { text: null, segments }, "en", { fullText: "Hello world." }],
    ["nothing at all", { text: null, segments: [] }, "en", { fullText: "" }],
    ["job's language", { language: "de" }, "auto", { language: "de" }],
    ["no language sent", { language: null }, "auto", { language: "auto" }],
    ["job's time", {}, "en", { createdAt: "2025-03-01T10:20:30.123Z" }],
    ["no time", { createdAt: "" }, "en", { createdAt: "2026-12-16T17:00:00.000Z" }],
  ])("%s", (_, fields, language, expected) => {
    vi.setSystemTime(new Date("2026-12-16T17:00:00Z"));
    const result = toTranscriptionResult(job({ status: "completed", ...fields }), "h-7", language);
    expect(result).toMatchObject({ id: "job-1", historyItemId: "h-7", model: "base", ...expected });
    expect(Object.keys(result)).toEqual([
      "id",
      "historyItemId",
      "language",
      "model",
      "segments",
      "fullText",
      "createdAt",
    ]);
  });

  it("copies each segment's start, end and text only", () => {
    const extra = { start: 0, end: 2, text: "Hi", speaker: "A" } as unknown as (typeof segments)[0];
    expect(toTranscriptionResult(job({ segments: [extra] }), "h", "en").segments).toEqual([
      { start: 0, end: 2, text: "Hi" },
    ]);
  });
});

describe("transcribeHistoryItem", () => {
  const item: HistoryItem = {
    id: "h-1",
    title: "Talk",
    url: "https://example.com/v",
    thumbnail: null,
    duration: 60,
    uploader: null,
    format: "best",
    filePath: "/media/talk.mp4",
    fileSize: null,
    downloadedAt: "2025-03-01 10:00:00",
  };

  function desktop(history: HistoryItem[]) {
    const calls: unknown[][] = [];
    const handlers = new Map<string, (event: BridgeEvent<unknown>) => void>();
    const dependencies: TranscriptionDependencies = {
      hasDesktopBridge: () => true,
      getHistory: async () => history,
      startTranscription: async (...args) => {
        calls.push(["start", ...args]);
        return "job-1";
      },
      getTranscriptionStatus: async (id) => {
        calls.push(["status", id]);
        return job({
          status: "completed",
          language: null,
          text: " Hi ",
          segments: [{ start: 0, end: 1, text: "Hi" }],
        });
      },
      cancelTranscription: async (id) => {
        calls.push(["cancel", id]);
      },
      listen: async <T>(name: string, handler: (event: BridgeEvent<T>) => void) => {
        calls.push(["listen", name]);
        handlers.set(name, handler as (event: BridgeEvent<unknown>) => void);
        return () => {
          calls.push(["unlisten", name]);
        };
      },
    };
    return { calls, dependencies };
  }

  it.each([
    ["an unknown id", [item]],
    ["an item without a file", [{ ...item, id: "h-9", filePath: "" }]],
  ])("fails for %s before listening or starting", async (_, history) => {
    const { calls, dependencies } = desktop(history);
    await expect(
      transcribeHistoryItem("h-9", "base", "auto", undefined, undefined, dependencies),
    ).rejects.toThrow("This download's file wasn't found.");
    expect(calls).toEqual([]);
  });

  it.each([
    ["auto", undefined, "auto"],
    ["ja", "ja", "ja"],
  ])("sends language %s as %s and saves it as %s", async (language, sent, saved) => {
    const { calls, dependencies } = desktop([item]);
    const result = await transcribeHistoryItem(
      "h-1",
      "small",
      language,
      undefined,
      undefined,
      dependencies,
    );
    expect(calls.filter((c) => c[0] === "start")).toEqual([
      ["start", "/media/talk.mp4", "small", sent],
    ]);
    expect(calls.filter((c) => c[0] === "listen")).toHaveLength(4);
    expect(calls.filter((c) => c[0] === "unlisten")).toHaveLength(4);
    expect(result).toEqual({
      id: "job-1",
      historyItemId: "h-1",
      language: saved,
      model: "base",
      segments: [{ start: 0, end: 1, text: "Hi" }],
      fullText: "Hi",
      createdAt: "2025-03-01T10:20:30.123Z",
    });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("plays a simulated job without the desktop bridge", async () => {
    const reports: TranscriptionProgress[] = [];
    vi.setSystemTime(new Date("2026-12-16T17:00:00Z"));
    let result: unknown = null;
    void transcribeHistoryItem("h-1", "tiny", "auto", (r) => reports.push(r)).then(
      (r) => (result = r),
    );
    await vi.advanceTimersByTimeAsync(1500);
    expect(reports.map((r) => [r.status, r.progress])).toEqual([
      ["downloading_model", 0],
      ["downloading_model", 25],
      ["downloading_model", 50],
      ["downloading_model", 75],
      ["downloading_model", 100],
      ["processing", 50],
    ]);
    await vi.advanceTimersByTimeAsync(599);
    expect(result).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toMatchObject({ historyItemId: "h-1", model: "tiny", language: "auto" });
  });

  it("ends the simulated job with the cancellation at its next model report", async () => {
    const controller = new AbortController();
    const reports: TranscriptionProgress[] = [];
    const outcome = transcribeHistoryItem(
      "h-1",
      "tiny",
      "en",
      (r) => reports.push(r),
      controller.signal,
    );
    outcome.catch(() => {}); // awaited below; this only keeps the rejection from being unhandled
    await vi.advanceTimersByTimeAsync(400);
    controller.abort();
    await vi.advanceTimersByTimeAsync(300);
    await expect(outcome).rejects.toBeInstanceOf(TranscriptionCancelledError);
    expect(reports).toHaveLength(2);
  });
});

describe("transcription command wrappers", () => {
  it.each<[string, (c: Commands) => Promise<unknown>, string, Record<string, unknown>]>([
    [
      "every argument",
      (c) => c.startTranscription("/m/a.mp4", "small", "de"),
      "start_transcription",
      { filePath: "/m/a.mp4", model: "small", language: "de" },
    ],
    [
      "no language",
      (c) => c.startTranscription("/m/a.mp4", "small"),
      "start_transcription",
      { filePath: "/m/a.mp4", model: "small" },
    ],
    [
      "empty model",
      (c) => c.startTranscription("/m/a.mp4", ""),
      "start_transcription",
      { filePath: "/m/a.mp4" },
    ],
    [
      "status",
      (c) => c.getTranscriptionStatus("job-1"),
      "get_transcription_status",
      { id: "job-1" },
    ],
    ["cancel", (c) => c.cancelTranscription("job-1"), "cancel_transcription", { id: "job-1" }],
  ])("%s", async (_, call, cmd, args) => {
    const invoke = vi.fn(async () => null);
    await call(desktopCommands(invoke as unknown as Invoke));
    expect(invoke).toHaveBeenCalledExactlyOnceWith(cmd, args);
    expect(Object.keys((invoke.mock.calls[0] as unknown[])[1] as object)).toEqual(
      Object.keys(args),
    );
  });
});
