// One wrapper per core command the page calls. Each sends exactly its arguments, leaving out
// values the page does not have rather than sending null; without the desktop bridge each answers
// canned data after a short delay.
import { hasDesktopBridge, invokeCommand } from "./bridge";
import { defaultSettings, sampleFolder, sampleHistory, sampleMetadata } from "./sampleData";
import { sampleTranscriptionJob } from "./sampleTranscription";
import { thirdPartyNotices } from "./thirdPartyNotices";
import type {
  HistoryItem,
  Settings,
  StartDownloadRequest,
  TranscriptionJob,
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
