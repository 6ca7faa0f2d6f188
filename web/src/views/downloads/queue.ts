// The page's own download queue: entries appended when start_download answers, then kept current
// by the download events and the controls. Pure, so every change can be checked in a table.
import type {
  DownloadCompletePayload,
  DownloadErrorPayload,
  DownloadProgressPayload,
  DownloadStatus,
  DownloadStatusPayload,
  StartDownloadRequest,
  VideoMetadata,
} from "../../lib/types";

export interface DownloadProgress {
  queueId: string;
  percent: number;
  speed: string | null;
  eta: string | null;
  downloadedBytes: number;
  totalBytes: number | null;
}

export interface QueueEntry {
  id: string;
  title: string;
  url: string;
  thumbnail: string | null;
  duration: number | null;
  format: string;
  status: DownloadStatus;
  progress: DownloadProgress;
  outputPath: string | null;
  error: string | null;
  addedAt: string;
}

export type DownloadEvent =
  | { name: "download-progress"; payload: DownloadProgressPayload }
  | { name: "download-status"; payload: DownloadStatusPayload }
  | { name: "download-complete"; payload: DownloadCompletePayload }
  | { name: "download-error"; payload: DownloadErrorPayload };

export type QueueAction =
  | { type: "added"; entry: QueueEntry }
  | { type: "event"; event: DownloadEvent }
  | { type: "controlled"; id: string; status: DownloadStatus }
  | { type: "retried"; id: string }
  | { type: "clearedCompleted" };

export function newProgress(queueId: string): DownloadProgress {
  return { queueId, percent: 0, speed: null, eta: null, downloadedBytes: 0, totalBytes: null };
}

function progressFrom(payload: DownloadProgressPayload): DownloadProgress {
  return {
    queueId: payload.id ?? "",
    percent: payload.percent ?? 0,
    speed: payload.speed || null,
    eta: payload.eta || null,
    downloadedBytes: payload.downloaded ?? 0,
    totalBytes: payload.total || null,
  };
}

function applyEvent(entry: QueueEntry, event: DownloadEvent): QueueEntry {
  switch (event.name) {
    case "download-progress":
      return {
        ...entry,
        progress: progressFrom(event.payload),
        status: entry.status === "queued" ? "downloading" : entry.status,
      };
    case "download-status":
      return { ...entry, status: event.payload.status };
    case "download-complete":
      return {
        ...entry,
        status: "completed",
        progress: { ...entry.progress, percent: 100 },
        outputPath: event.payload.filePath,
      };
    case "download-error":
      return { ...entry, status: "failed", error: event.payload.error };
  }
}

function updateEntry(
  queue: QueueEntry[],
  id: string | undefined,
  change: (e: QueueEntry) => QueueEntry,
) {
  const index = queue.findIndex((entry) => entry.id === id);
  if (index === -1) return queue;
  const next = queue.slice();
  next[index] = change(queue[index]);
  return next;
}

export function queueReducer(queue: QueueEntry[], action: QueueAction): QueueEntry[] {
  switch (action.type) {
    case "added":
      return [...queue, action.entry];
    case "event":
      return updateEntry(queue, action.event.payload.id, (entry) =>
        applyEvent(entry, action.event),
      );
    case "controlled":
      return updateEntry(queue, action.id, (entry) => ({ ...entry, status: action.status }));
    case "retried":
      return updateEntry(queue, action.id, (entry) => ({
        ...entry,
        status: "queued",
        error: null,
      }));
    case "clearedCompleted":
      return queue.filter((entry) => entry.status !== "completed" && entry.status !== "cancelled");
  }
}

/** What start_download gets for one address, with the fetched record's details. */
export function downloadRequest(
  url: string,
  format: string,
  metadata: VideoMetadata | null,
  saveFolder: string | null,
): StartDownloadRequest {
  return {
    url,
    format,
    outputDir: saveFolder ?? undefined,
    title: metadata?.title || undefined,
    thumbnail: metadata?.thumbnail || undefined,
    uploader: metadata?.uploader || undefined,
    duration: typeof metadata?.duration === "number" ? metadata.duration : undefined,
  };
}

export function newQueueEntry(
  id: string,
  request: StartDownloadRequest,
  saveFolder: string | null,
  now: Date,
): QueueEntry {
  return {
    id,
    title: request.title || "Downloading...",
    url: request.url,
    thumbnail: request.thumbnail ?? null,
    duration: request.duration ? request.duration : null,
    format: request.format ?? "",
    status: "queued",
    progress: newProgress(id),
    outputPath: saveFolder,
    error: null,
    addedAt: now.toISOString(),
  };
}

/**
 * The addresses the Download button starts: the selected entries of a playlist in list order
 * (none when the selection only holds ids of an earlier playlist), else the fetched address.
 */
export function downloadTargets(metadata: VideoMetadata, selection: ReadonlySet<string>): string[] {
  const items = metadata.isPlaylist ? (metadata.playlistItems ?? []) : [];
  if (items.length > 0 && selection.size > 0) {
    return items.filter((item) => selection.has(item.id)).map((item) => item.url);
  }
  return [metadata.url];
}
