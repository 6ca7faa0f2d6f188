// Records exchanged with the core, with the keys the core answers.

export interface VideoFormat {
  formatId: string;
  ext: string;
  resolution: string | null;
  filesize: number | null;
  vcodec: string | null;
  acodec: string | null;
  tbr?: number | null;
  label?: string;
}

export interface PlaylistItem {
  id: string;
  title: string;
  url: string;
  thumbnail?: string | null;
  duration?: number | null;
}

export interface VideoMetadata {
  url: string;
  title: string;
  thumbnail: string | null;
  duration: number | null;
  uploader: string | null;
  uploadDate?: string | null;
  description?: string | null;
  formats: VideoFormat[];
  isPlaylist: boolean;
  playlistTitle: string | null;
  playlistItems: PlaylistItem[] | null;
}

export type DownloadStatus =
  "queued" | "downloading" | "paused" | "completed" | "failed" | "cancelled" | "merging";

export interface HistoryItem {
  id: string;
  title: string;
  url: string;
  thumbnail: string | null;
  duration: number | null;
  uploader: string | null;
  format: string;
  filePath: string;
  fileSize: number | null;
  downloadedAt: string;
}

export type Language = "en" | "zh-CN" | "zh-TW";
export type ThemeMode = "system" | "light" | "dark";

export interface Settings {
  outputFolder: string;
  filenameTemplate: string;
  defaultFormat: string;
  concurrency: number;
  language: Language;
  theme: ThemeMode;
  whisperModel: string;
  aiApiKey: string;
}

export interface StartDownloadRequest {
  url: string;
  format?: string;
  outputDir?: string;
  title?: string;
  thumbnail?: string;
  uploader?: string;
  duration?: number;
}

/** Payloads of the four download events, as the core emits them. */
export interface DownloadProgressPayload {
  id?: string;
  percent?: number;
  speed?: string | null;
  eta?: string | null;
  downloaded?: number | null;
  total?: number | null;
}

export interface DownloadStatusPayload {
  id: string;
  status: DownloadStatus;
}

export interface DownloadCompletePayload {
  id: string;
  historyId: string | null;
  filePath: string;
  title?: string;
  url?: string;
  thumbnail?: string | null;
  duration?: number | null;
  uploader?: string | null;
  format?: string;
  filesize?: number | null;
}

export interface DownloadErrorPayload {
  id: string;
  error: string;
}

/** A transcription job's state: the first four while it runs, the last three once it has ended. */
export type TranscriptionStatus =
  | "pending"
  | "downloading_model"
  | "converting"
  | "processing"
  | "completed"
  | "failed"
  | "cancelled";

export type ActiveTranscriptionStatus = Exclude<
  TranscriptionStatus,
  "completed" | "failed" | "cancelled"
>;

/** One timed piece of a transcript, in seconds from the start of the media. */
export interface TranscriptSegment {
  start: number;
  end: number;
  text: string;
}

/** A job's record as `get_transcription_status` answers it. */
export interface TranscriptionJob {
  id: string;
  filePath: string;
  model: string;
  language: string | null;
  status: TranscriptionStatus;
  progress: number | null;
  modelDownloaded: number | null;
  modelTotal: number | null;
  error: string | null;
  text: string | null;
  segments: TranscriptSegment[];
  srtPath: string | null;
  vttPath: string | null;
  txtPath: string | null;
  createdAt: string;
}

/** A transcript saved with a history item; `language` is "auto" when none was chosen. */
export interface StoredTranscription {
  id: string;
  historyItemId: string;
  language: string;
  model: string;
  segments: TranscriptSegment[];
  fullText: string;
  createdAt: string;
}

export interface Chapter {
  timestamp: number;
  title: string;
  summary: string;
}

/** AI notes saved with a history item. */
export interface StoredSummary {
  id: string;
  historyItemId: string;
  tldr: string;
  keyPoints: string[];
  chapters: Chapter[];
  actionItems: string[];
  tags: string[];
  createdAt: string;
}

/** One history item with what the AI notes view holds for it. */
export interface NotesEntry {
  historyItem: HistoryItem;
  transcription: StoredTranscription | null;
  summary: StoredSummary | null;
}

/** Payloads of the transcription job's events; `id` is null for a model download of no job. */
export interface TranscriptionProgressPayload {
  id: string;
  status: ActiveTranscriptionStatus;
  progress: number | null;
}

export interface ModelDownloadProgressPayload {
  id: string | null;
  model: string;
  downloaded: number;
  total: number;
}

export interface TranscriptionCompletePayload {
  id: string;
}

export interface TranscriptionErrorPayload {
  id: string;
  error: string;
  cancelled: boolean;
}

/** AI notes as `generate_summary` answers them; `contentSafe` is never read by the page. */
export interface AISummary {
  tldr: string;
  keyPoints: string[];
  chapters: Chapter[];
  actionItems: string[];
  tags: string[];
  contentSafe?: boolean;
}

export interface ClipResult {
  outputPath: string;
  duration: number;
}

export interface EngineVersion {
  currentVersion: string;
}

export interface UpdateInfo {
  currentVersion: string;
  latestVersion: string;
  body: string | null;
  date: string | null;
}

/** "app-update-progress": "downloading" carries a percentage, "installing" none. */
export interface AppUpdateProgressPayload {
  status: string;
  percent?: number;
}
