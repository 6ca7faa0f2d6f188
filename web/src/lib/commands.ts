// The core commands the page calls, one function each. Which implementation answers is decided
// once, when the page loads: the desktop shell injects its bridge before any page script runs, so
// it is either there from the start or never (browser mode, canned answers).
import { hasDesktopBridge, invokeCommand } from "./bridge";
import { browserCommands } from "./browserCommands";
import { desktopCommands } from "./desktopCommands";
import type { Commands } from "./commandsInterface";

export { startDownloadArgs } from "./desktopCommands";
export type { Commands } from "./commandsInterface";

const commands: Commands = hasDesktopBridge() ? desktopCommands(invokeCommand) : browserCommands();

export const {
  fetchMetadata,
  startDownload,
  pauseDownload,
  resumeDownload,
  cancelDownload,
  retryDownload,
  setConcurrency,
  getSettings,
  updateSettings,
  pickOutputFolder,
  getHistory,
  deleteHistoryItems,
  clearHistory,
  openFile,
  showInFolder,
  getThirdPartyNotices,
  startTranscription,
  getTranscriptionStatus,
  cancelTranscription,
  getEngineVersion,
  setApiKey,
  getApiKey,
  checkAppUpdate,
  installAppUpdate,
  getTranscription,
  saveTranscription,
  getAiSummary,
  saveAiSummary,
  generateSummary,
  extractClip,
} = commands;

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
