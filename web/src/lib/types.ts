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
