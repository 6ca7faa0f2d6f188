// What the page can ask of the core: one function per command. The desktop bridge and browser
// mode each implement it.
import type {
  AISummary,
  ClipResult,
  EngineVersion,
  HistoryItem,
  Settings,
  StartDownloadRequest,
  StoredSummary,
  StoredTranscription,
  TranscriptionJob,
  UpdateInfo,
  VideoMetadata,
} from "./types";

export interface Commands {
  fetchMetadata(url: string): Promise<VideoMetadata>;
  /** Answers the new download's id. */
  startDownload(request: StartDownloadRequest): Promise<string>;
  pauseDownload(id: string): Promise<void>;
  resumeDownload(id: string): Promise<void>;
  cancelDownload(id: string): Promise<void>;
  retryDownload(id: string): Promise<void>;
  setConcurrency(max: number): Promise<void>;
  getSettings(): Promise<Settings>;
  updateSettings(settings: Settings): Promise<Settings>;
  pickOutputFolder(): Promise<string | null>;
  /**
   * The whole history, newest first. `onNewest`, when given, may receive the newest entries once,
   * ahead of the answer, when a long history comes in parts.
   */
  getHistory(onNewest?: (newest: HistoryItem[]) => void): Promise<HistoryItem[]>;
  deleteHistoryItems(ids: string[]): Promise<void>;
  clearHistory(): Promise<void>;
  openFile(path: string): Promise<void>;
  showInFolder(path: string): Promise<void>;
  getThirdPartyNotices(): Promise<string>;
  /**
   * Starts a transcription job for a downloaded file and answers its id. A model or language left
   * out means the settings' model and automatic language detection.
   */
  startTranscription(filePath: string, model?: string, language?: string): Promise<string>;
  getTranscriptionStatus(id: string): Promise<TranscriptionJob>;
  cancelTranscription(id: string): Promise<void>;
  /** The download engine's version; "unknown" when the core cannot tell (this never fails). */
  getEngineVersion(): Promise<EngineVersion>;
  /** Stores the key exactly as typed; the core keeps it in the system's secret store. */
  setApiKey(key: string): Promise<void>;
  /** Whether a key is stored; the key itself never comes back to the page. */
  getApiKey(): Promise<boolean>;
  checkAppUpdate(): Promise<UpdateInfo | null>;
  /** Answers only on failure: a successful installation restarts the application. */
  installAppUpdate(): Promise<void>;
  getTranscription(historyItemId: string): Promise<StoredTranscription | null>;
  saveTranscription(historyItemId: string, result: StoredTranscription): Promise<void>;
  getAiSummary(historyItemId: string): Promise<StoredSummary | null>;
  saveAiSummary(historyItemId: string, summary: StoredSummary): Promise<void>;
  generateSummary(transcript: string, useByok: boolean, title: string): Promise<AISummary>;
  /** Cuts a clip beside the input file; the core chooses a name that is not taken. */
  extractClip(
    inputPath: string,
    startTime: number,
    endTime: number,
    outputPath?: string,
  ): Promise<ClipResult>;
}
