// The commands as the desktop shell's bridge carries them to the core. Each sends exactly its
// arguments, leaving out values the page does not have rather than sending null.
import type { Commands } from "./commandsInterface";
import type { HistoryItem, StartDownloadRequest } from "./types";

/**
 * Sends one command and answers its JSON answer; fails with the core's message text. A long list
 * answer may come in parts: the first of them is handed to `onLeading` once, as soon as it arrives.
 */
export type Invoke = <T>(
  cmd: string,
  args?: Record<string, unknown>,
  onLeading?: (leading: unknown[]) => void,
) => Promise<T>;

/** Drops empty texts, so an argument the page has no value for is left out. */
function nonEmpty(value: string | null | undefined): string | undefined {
  return value ? value : undefined;
}

/** Copies the present values of `texts` into `args`, in their order. */
function withTexts(
  args: Record<string, unknown>,
  texts: Record<string, string | null | undefined>,
): Record<string, unknown> {
  for (const [key, value] of Object.entries(texts)) {
    const present = nonEmpty(value);
    if (present !== undefined) args[key] = present;
  }
  return args;
}

export function startDownloadArgs(request: StartDownloadRequest): Record<string, unknown> {
  const args = withTexts(
    { url: request.url },
    {
      format: request.format,
      outputDir: request.outputDir,
      title: request.title,
      thumbnail: request.thumbnail,
      uploader: request.uploader,
    },
  );
  if (request.duration !== undefined && request.duration !== null) args.duration = request.duration;
  return args;
}

export function desktopCommands(invoke: Invoke): Commands {
  const control = (cmd: string) => async (id: string) => {
    await invoke<null>(cmd, { id });
  };
  return {
    fetchMetadata: (url) => invoke("fetch_metadata", { url }),
    startDownload: (request) => invoke("start_download", startDownloadArgs(request)),
    pauseDownload: control("pause_download"),
    resumeDownload: control("resume_download"),
    cancelDownload: control("cancel_download"),
    retryDownload: control("retry_download"),
    setConcurrency: async (max) => {
      await invoke<null>("set_concurrency", { max });
    },
    getSettings: () => invoke("get_settings"),
    updateSettings: (settings) => invoke("update_settings", { settings }),
    pickOutputFolder: () => invoke("pick_output_folder"),
    getHistory: (onNewest) =>
      invoke("get_history", {}, onNewest && ((leading) => onNewest(leading as HistoryItem[]))),
    deleteHistoryItems: async (ids) => {
      await invoke<null>("delete_history_items", { ids });
    },
    clearHistory: async () => {
      await invoke<null>("clear_history");
    },
    openFile: async (path) => {
      await invoke<null>("open_file", { path });
    },
    showInFolder: async (path) => {
      await invoke<null>("show_in_folder", { path });
    },
    getThirdPartyNotices: () => invoke("get_third_party_notices"),
    startTranscription: (filePath, model, language) =>
      invoke("start_transcription", withTexts({ filePath }, { model, language })),
    getTranscriptionStatus: (id) => invoke("get_transcription_status", { id }),
    cancelTranscription: async (id) => {
      await invoke<null>("cancel_transcription", { id });
    },
    getEngineVersion: async () => {
      try {
        return { currentVersion: await invoke<string>("get_engine_version") };
      } catch {
        return { currentVersion: "unknown" };
      }
    },
    setApiKey: async (key) => {
      await invoke<null>("set_api_key", { key });
    },
    getApiKey: () => invoke("get_api_key"),
    checkAppUpdate: () => invoke("check_app_update"),
    installAppUpdate: async () => {
      await invoke<null>("install_app_update");
    },
    getTranscription: (historyItemId) => invoke("get_transcription", { historyItemId }),
    saveTranscription: async (historyItemId, result) => {
      await invoke<null>("save_transcription", { historyItemId, result });
    },
    getAiSummary: (historyItemId) => invoke("get_ai_summary", { historyItemId }),
    saveAiSummary: async (historyItemId, summary) => {
      await invoke<null>("save_ai_summary", { historyItemId, summary });
    },
    generateSummary: (transcript, useByok, title) =>
      invoke("generate_summary", { transcript, useByok, title }),
    extractClip: (inputPath, startTime, endTime, outputPath) =>
      invoke("extract_clip", withTexts({ inputPath, startTime, endTime }, { outputPath })),
  };
}
