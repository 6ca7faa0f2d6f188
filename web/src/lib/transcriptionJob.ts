/*
 * The page's side of one transcription job. The core answers `start_transcription` with an id at
 * once and then reports through events and the job's record; the runner follows both until the
 * job ends and hands back one outcome.
 *
 * Ordering it guarantees, all on the page's one event loop:
 * - the listeners are in place before the job starts, so no event of the job is missed; events
 *   that arrive before the id is known are held and replayed right after the "pending" report;
 * - after the id, only events of this job (or of no job: a model download of its own) are taken;
 * - the status is queried at once and then one interval after each query has ended, so queries
 *   of the chain never overlap; a completion event adds one query beside the chain, and the
 *   finished record always comes from a query, never from the event;
 * - the run ends exactly once; ending clears the timer, removes the listeners and the abort
 *   handler before the promise settles, so nothing runs for the job afterwards.
 */
import {
  errorMessage,
  hasDesktopBridge,
  listenEvent,
  type BridgeEvent,
  type Unlisten,
} from "./bridge";
import {
  cancelTranscription,
  getHistory,
  getTranscriptionStatus,
  startTranscription,
} from "./commands";
import { sampleModelBytes, sampleTranscriptionJob } from "./sampleTranscription";
import type {
  ActiveTranscriptionStatus,
  HistoryItem,
  ModelDownloadProgressPayload,
  StoredTranscription,
  TranscriptionCompletePayload,
  TranscriptionErrorPayload,
  TranscriptionJob,
  TranscriptionProgressPayload,
} from "./types";

/** A job that ended because it was cancelled; views show nothing for it. */
export class TranscriptionCancelledError extends Error {
  constructor(message = "Transcription cancelled") {
    super(message);
    this.name = "TranscriptionCancelledError";
  }
}

export interface TranscriptionProgress {
  jobId: string;
  status: ActiveTranscriptionStatus;
  /** Percent, 0 to 100; null when the core sent none. */
  progress: number | null;
  /** Whisper model bytes received and the model's size; null until the first model report. */
  downloaded: number | null;
  total: number | null;
}

export interface TranscriptionEventHandlers {
  onProgress(payload: TranscriptionProgressPayload): void;
  onModelProgress(payload: ModelDownloadProgressPayload): void;
  onComplete(payload: TranscriptionCompletePayload): void;
  onError(payload: TranscriptionErrorPayload): void;
}

export interface TranscriptionOperations {
  start(): Promise<string>;
  status(id: string): Promise<TranscriptionJob>;
  cancel(id: string): Promise<void>;
  listen(handlers: TranscriptionEventHandlers): Promise<Unlisten>;
}

type Listen = <T>(event: string, handler: (event: BridgeEvent<T>) => void) => Promise<Unlisten>;

/** A command's failure arrives as its message text; the runner always fails with an Error. */
function asError(failure: unknown): Error {
  return failure instanceof Error ? failure : new Error(errorMessage(failure));
}

export function runTranscriptionJob(
  operations: TranscriptionOperations,
  onProgress: (progress: TranscriptionProgress) => void,
  signal?: AbortSignal,
  pollIntervalMs = 1500,
): Promise<TranscriptionJob> {
  return new Promise<TranscriptionJob>((resolve, reject) => {
    let jobId: string | null = null;
    let ended = false;
    let unlisten: Unlisten | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let deferred: { id: string | null | undefined; take: () => void }[] = [];
    let downloaded: number | null = null;
    let total: number | null = null;

    const end = (outcome: { job: TranscriptionJob } | { error: Error }) => {
      if (ended) return;
      ended = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const stop = unlisten;
      unlisten = null;
      stop?.();
      signal?.removeEventListener("abort", onAbort);
      if ("job" in outcome) resolve(outcome.job);
      else reject(outcome.error);
    };
    const fail = (failure: unknown) => end({ error: asError(failure) });

    const report = (status: ActiveTranscriptionStatus, progress: number | null) => {
      if (ended || jobId === null) return;
      onProgress({ jobId, status, progress, downloaded, total });
    };

    const poll = async () => {
      if (ended || jobId === null) return;
      let job: TranscriptionJob;
      try {
        job = await operations.status(jobId);
      } catch (failure) {
        // The job keeps running in the core; only this page stops following it.
        fail(failure);
        return;
      }
      if (ended) return;
      switch (job.status) {
        case "completed":
          end({ job });
          return;
        case "cancelled":
          end({ error: new TranscriptionCancelledError(job.error || undefined) });
          return;
        case "failed":
          end({ error: new Error(job.error || "Transcription failed") });
          return;
        default:
          if (job.modelTotal) {
            downloaded = job.modelDownloaded;
            total = job.modelTotal;
          }
          report(job.status, job.progress);
      }
    };

    const pollChain = () => {
      void poll().then(() => {
        if (!ended) timer = setTimeout(pollChain, pollIntervalMs);
      });
    };

    const onEvent = (id: string | null | undefined, take: () => void) => {
      if (ended) return;
      if (jobId === null) deferred.push({ id, take });
      else if (id == null || id === jobId) take();
    };

    const handlers: TranscriptionEventHandlers = {
      onProgress: (payload) =>
        onEvent(payload.id, () => report(payload.status, payload.progress ?? null)),
      onModelProgress: (payload) =>
        onEvent(payload.id, () => {
          downloaded = payload.downloaded;
          total = payload.total;
          report("downloading_model", total > 0 ? Math.floor((downloaded * 100) / total) : 0);
        }),
      onComplete: (payload) => onEvent(payload.id, () => void poll()),
      onError: (payload) =>
        onEvent(payload.id, () =>
          end({
            error: payload.cancelled
              ? new TranscriptionCancelledError(payload.error || undefined)
              : new Error(payload.error),
          }),
        ),
    };

    function onAbort() {
      if (ended) return;
      if (jobId === null) {
        end({ error: new TranscriptionCancelledError() });
        return;
      }
      // The job reports its own end: "cancelled", or "completed" when it finished first, so a
      // failed cancel (the job already over) changes nothing.
      operations.cancel(jobId).catch(() => {});
    }

    const run = async () => {
      signal?.addEventListener("abort", onAbort);

      let stop: Unlisten;
      try {
        stop = await operations.listen(handlers);
      } catch (failure) {
        fail(failure);
        return;
      }
      if (ended) {
        stop();
        return;
      }
      unlisten = stop;
      if (signal?.aborted) {
        end({ error: new TranscriptionCancelledError() });
        return;
      }

      let id: string;
      try {
        id = await operations.start();
      } catch (failure) {
        fail(failure);
        return;
      }
      jobId = id;
      report("pending", 0);

      const held = deferred;
      deferred = [];
      for (const event of held) {
        if (ended) break;
        if (event.id == null || event.id === id) event.take();
      }

      // An abort while `start` ran has ended the run already; the job it created must stop too.
      // The run has no one left to tell of a failed cancel.
      if (signal?.aborted) operations.cancel(id).catch(() => {});

      if (!ended) pollChain();
    };
    void run();
  });
}

/** Listens to the four job events at once and answers when all four are in place. */
export async function listenTranscriptionEvents(
  handlers: TranscriptionEventHandlers,
  listen: Listen = listenEvent,
): Promise<Unlisten> {
  const registrations = await Promise.allSettled([
    listen<TranscriptionProgressPayload>("transcription-progress", (e) =>
      handlers.onProgress(e.payload),
    ),
    listen<ModelDownloadProgressPayload>("model-download-progress", (e) =>
      handlers.onModelProgress(e.payload),
    ),
    listen<TranscriptionCompletePayload>("transcription-complete", (e) =>
      handlers.onComplete(e.payload),
    ),
    listen<TranscriptionErrorPayload>("transcription-error", (e) => handlers.onError(e.payload)),
  ]);
  const stops: Unlisten[] = [];
  let failure: { reason: unknown } | null = null;
  for (const registration of registrations) {
    if (registration.status === "fulfilled") stops.push(registration.value);
    else failure ??= registration;
  }
  const stopAll = () => stops.forEach((stop) => stop());
  if (failure) {
    stopAll();
    throw failure.reason;
  }
  return stopAll;
}

/** The completed job as the record `save_transcription` stores. */
export function toTranscriptionResult(
  job: TranscriptionJob,
  historyItemId: string,
  language: string,
): StoredTranscription {
  const segments = job.segments.map(({ start, end, text }) => ({ start, end, text }));
  return {
    id: job.id,
    historyItemId,
    language: job.language ?? language,
    model: job.model,
    segments,
    fullText: job.text?.trim() || segments.map((segment) => segment.text).join(" "),
    createdAt: job.createdAt || new Date().toISOString(),
  };
}

export interface TranscriptionDependencies {
  hasDesktopBridge(): boolean;
  getHistory(): Promise<HistoryItem[]>;
  startTranscription(filePath: string, model?: string, language?: string): Promise<string>;
  getTranscriptionStatus(id: string): Promise<TranscriptionJob>;
  cancelTranscription(id: string): Promise<void>;
  listen: Listen;
}

const desktopDependencies: TranscriptionDependencies = {
  hasDesktopBridge,
  getHistory,
  startTranscription,
  getTranscriptionStatus,
  cancelTranscription,
  listen: listenEvent,
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Browser mode: a job that downloads its model in five steps, transcribes and answers a sample. */
async function simulateTranscription(
  historyItemId: string,
  model: string,
  language: string,
  onProgress: (progress: TranscriptionProgress) => void,
  signal: AbortSignal | undefined,
): Promise<StoredTranscription> {
  const jobId = "mock-transcription";
  for (let percent = 0; percent <= 100; percent += 25) {
    if (signal?.aborted) throw new TranscriptionCancelledError();
    const downloaded = Math.round((sampleModelBytes * percent) / 100);
    onProgress({
      jobId,
      status: "downloading_model",
      progress: percent,
      downloaded,
      total: sampleModelBytes,
    });
    await sleep(300);
  }
  onProgress({
    jobId,
    status: "processing",
    progress: 50,
    downloaded: sampleModelBytes,
    total: sampleModelBytes,
  });
  await sleep(600);
  return toTranscriptionResult(
    { ...sampleTranscriptionJob(jobId), model, language: null },
    historyItemId,
    language,
  );
}

/**
 * Transcribes one downloaded file of the history with a Whisper model and a language code
 * ("auto" lets the core detect it) and answers the transcript to save with the item.
 */
export async function transcribeHistoryItem(
  historyItemId: string,
  model: string,
  language: string,
  onProgress: (progress: TranscriptionProgress) => void = () => {},
  signal?: AbortSignal,
  dependencies: TranscriptionDependencies = desktopDependencies,
): Promise<StoredTranscription> {
  if (!dependencies.hasDesktopBridge()) {
    return simulateTranscription(historyItemId, model, language, onProgress, signal);
  }
  const items = await dependencies.getHistory();
  const filePath = items.find((item) => item.id === historyItemId)?.filePath;
  if (!filePath) throw new Error("This download's file wasn't found.");

  const job = await runTranscriptionJob(
    {
      start: () =>
        dependencies.startTranscription(
          filePath,
          model,
          language === "auto" ? undefined : language,
        ),
      status: (id) => dependencies.getTranscriptionStatus(id),
      cancel: (id) => dependencies.cancelTranscription(id),
      listen: (handlers) => listenTranscriptionEvents(handlers, dependencies.listen),
    },
    onProgress,
    signal,
  );
  return toTranscriptionResult(job, historyItemId, language);
}
