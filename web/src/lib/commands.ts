// One wrapper per core command the page calls. Each sends exactly its arguments, leaving out
// values the page does not have rather than sending null; without the desktop bridge each answers
// canned data after a short delay.
import { hasDesktopBridge, invokeCommand } from "./bridge";
import { defaultSettings, sampleFolder, sampleHistory, sampleMetadata } from "./sampleData";
import { sampleTranscriptionJob } from "./sampleTranscription";
import { thirdPartyNotices } from "./thirdPartyNotices";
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

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Drops empty texts, so an argument the page has no value for is left out. */
function nonEmpty(value: string | null | undefined): string | undefined {
  return value ? value : undefined;
}

export async function fetchMetadata(url: string): Promise<VideoMetadata> {
  if (!hasDesktopBridge()) {
    await delay(800);
    return sampleMetadata(url);
  }
  return invokeCommand<VideoMetadata>("fetch_metadata", { url });
}

let mockDownloadCounter = 0;

export function startDownloadArgs(request: StartDownloadRequest): Record<string, unknown> {
  const args: Record<string, unknown> = { url: request.url };
  const texts = {
    format: nonEmpty(request.format),
    outputDir: nonEmpty(request.outputDir),
    title: nonEmpty(request.title),
    thumbnail: nonEmpty(request.thumbnail),
    uploader: nonEmpty(request.uploader),
  };
  for (const [key, value] of Object.entries(texts)) {
    if (value !== undefined) args[key] = value;
  }
  if (request.duration !== undefined && request.duration !== null) args.duration = request.duration;
  return args;
}

export async function startDownload(request: StartDownloadRequest): Promise<string> {
  if (!hasDesktopBridge()) {
    await delay(300);
    mockDownloadCounter += 1;
    return `mock-${mockDownloadCounter}`;
  }
  return invokeCommand<string>("start_download", startDownloadArgs(request));
}

async function controlDownload(cmd: string, id: string): Promise<void> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return;
  }
  await invokeCommand<null>(cmd, { id });
}

export const pauseDownload = (id: string) => controlDownload("pause_download", id);
export const resumeDownload = (id: string) => controlDownload("resume_download", id);
export const cancelDownload = (id: string) => controlDownload("cancel_download", id);
export const retryDownload = (id: string) => controlDownload("retry_download", id);

export async function setConcurrency(max: number): Promise<void> {
  if (!hasDesktopBridge()) return;
  await invokeCommand<null>("set_concurrency", { max });
}

export async function getSettings(): Promise<Settings> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return { ...defaultSettings };
  }
  return invokeCommand<Settings>("get_settings");
}

export async function pickOutputFolder(): Promise<string | null> {
  if (!hasDesktopBridge()) return sampleFolder;
  return invokeCommand<string | null>("pick_output_folder");
}

export async function getHistory(): Promise<HistoryItem[]> {
  if (!hasDesktopBridge()) {
    await delay(200);
    return sampleHistory.map((item) => ({ ...item }));
  }
  return invokeCommand<HistoryItem[]>("get_history");
}

export async function deleteHistoryItems(ids: string[]): Promise<void> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return;
  }
  await invokeCommand<null>("delete_history_items", { ids });
}

export async function clearHistory(): Promise<void> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return;
  }
  await invokeCommand<null>("clear_history");
}

export async function openFile(path: string): Promise<void> {
  if (!hasDesktopBridge()) return;
  await invokeCommand<null>("open_file", { path });
}

export async function showInFolder(path: string): Promise<void> {
  if (!hasDesktopBridge()) return;
  await invokeCommand<null>("show_in_folder", { path });
}

export async function getThirdPartyNotices(): Promise<string> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return thirdPartyNotices;
  }
  return invokeCommand<string>("get_third_party_notices");
}

let mockTranscriptionCounter = 0;

/**
 * Starts a transcription job for a downloaded file and answers its id. A model or language left
 * out means the settings' model and automatic language detection.
 */
export async function startTranscription(
  filePath: string,
  model?: string,
  language?: string,
): Promise<string> {
  if (!hasDesktopBridge()) {
    await delay(100);
    mockTranscriptionCounter += 1;
    return `mock-transcription-${mockTranscriptionCounter}`;
  }
  const args: Record<string, unknown> = { filePath };
  const chosenModel = nonEmpty(model);
  const chosenLanguage = nonEmpty(language);
  if (chosenModel !== undefined) args.model = chosenModel;
  if (chosenLanguage !== undefined) args.language = chosenLanguage;
  return invokeCommand<string>("start_transcription", args);
}

export async function getTranscriptionStatus(id: string): Promise<TranscriptionJob> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return sampleTranscriptionJob(id);
  }
  return invokeCommand<TranscriptionJob>("get_transcription_status", { id });
}

export async function cancelTranscription(id: string): Promise<void> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return;
  }
  await invokeCommand<null>("cancel_transcription", { id });
}

export async function updateSettings(settings: Settings): Promise<Settings> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return { ...settings };
  }
  return invokeCommand<Settings>("update_settings", { settings });
}

/** The download engine's version; "unknown" when the core cannot tell (this never fails). */
export async function getEngineVersion(): Promise<EngineVersion> {
  if (!hasDesktopBridge()) {
    await delay(200);
    return { currentVersion: "2026.10.26" };
  }
  try {
    return { currentVersion: await invokeCommand<string>("get_engine_version") };
  } catch {
    return { currentVersion: "unknown" };
  }
}

/** Stores the key exactly as typed; the core keeps it in the system's secret store. */
export async function setApiKey(key: string): Promise<void> {
  if (!hasDesktopBridge()) {
    await delay(100);
    return;
  }
  await invokeCommand<null>("set_api_key", { key });
}

/** Whether a key is stored; the key itself never comes back to the page. */
export async function getApiKey(): Promise<boolean> {
  if (!hasDesktopBridge()) return false;
  return invokeCommand<boolean>("get_api_key");
}

export async function checkAppUpdate(): Promise<UpdateInfo | null> {
  if (!hasDesktopBridge()) {
    await delay(500);
    return null;
  }
  return invokeCommand<UpdateInfo | null>("check_app_update");
}

/** Answers only on failure: a successful installation restarts the application. */
export async function installAppUpdate(): Promise<void> {
  if (!hasDesktopBridge()) {
    await delay(2000);
    return;
  }
  await invokeCommand<null>("install_app_update");
}

export async function getTranscription(historyItemId: string): Promise<StoredTranscription | null> {
  if (!hasDesktopBridge()) return null;
  return invokeCommand<StoredTranscription | null>("get_transcription", { historyItemId });
}

export async function saveTranscription(
  historyItemId: string,
  result: StoredTranscription,
): Promise<void> {
  if (!hasDesktopBridge()) return;
  await invokeCommand<null>("save_transcription", { historyItemId, result });
}

export async function getAiSummary(historyItemId: string): Promise<StoredSummary | null> {
  if (!hasDesktopBridge()) return null;
  return invokeCommand<StoredSummary | null>("get_ai_summary", { historyItemId });
}

export async function saveAiSummary(historyItemId: string, summary: StoredSummary): Promise<void> {
  if (!hasDesktopBridge()) return;
  await invokeCommand<null>("save_ai_summary", { historyItemId, summary });
}

export async function generateSummary(
  transcript: string,
  useByok: boolean,
  title: string,
): Promise<AISummary> {
  if (!hasDesktopBridge()) {
    await delay(2000);
    return {
      tldr: `A short walk through "${title}".`,
      keyPoints: ["The opening sets the scene", "The middle shows the details"],
      chapters: [
        { timestamp: 0, title: "Opening", summary: "How it begins" },
        { timestamp: 60, title: "Details", summary: "What follows" },
      ],
      actionItems: ["Watch it again"],
      tags: ["sample"],
      contentSafe: true,
    };
  }
  return invokeCommand<AISummary>("generate_summary", { transcript, useByok, title });
}

/** Cuts a clip beside the input file; the core chooses a name that is not taken. */
export async function extractClip(
  inputPath: string,
  startTime: number,
  endTime: number,
  outputPath?: string,
): Promise<ClipResult> {
  if (!hasDesktopBridge()) {
    await delay(2000);
    return {
      outputPath: `${inputPath}_clip_${Math.round(startTime)}s`,
      duration: endTime - startTime,
    };
  }
  const args: Record<string, unknown> = { inputPath, startTime, endTime };
  const chosenOutput = nonEmpty(outputPath);
  if (chosenOutput !== undefined) args.outputPath = chosenOutput;
  return invokeCommand<ClipResult>("extract_clip", args);
}

/** The maker's web site; the shell lets the page open addresses under it only. */
export const productSite = "https://reelhold.tarnfield.com";

/** Opens a web address in the default browser; without the shell, or when it fails, a new window. */
export async function openExternalUrl(url: string): Promise<void> {
  const shell = typeof window !== "undefined" ? window.__REELHOLD__ : undefined;
  try {
    if (shell?.openUrl) {
      await shell.openUrl(url);
      return;
    }
  } catch {
    // Falls through to the web view's own window opening.
  }
  window.open(url, "_blank", "noopener");
}
