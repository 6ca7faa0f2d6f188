// The commands in browser mode, when the page runs outside the desktop shell: each answers canned
// data after a short delay, and nothing is stored.
import type { Commands } from "./commandsInterface";
import { defaultSettings, sampleFolder, sampleHistory, sampleMetadata } from "./sampleData";
import { sampleTranscriptionJob } from "./sampleTranscription";
import { thirdPartyNotices } from "./thirdPartyNotices";

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** An answer after `ms`. */
function later<T>(ms: number, answer: () => T): Promise<T> {
  return delay(ms).then(answer);
}

export function browserCommands(): Commands {
  let downloads = 0;
  let transcriptions = 0;
  const done = (ms: number) => () => delay(ms);
  return {
    fetchMetadata: (url) => later(800, () => sampleMetadata(url)),
    startDownload: () => later(300, () => `mock-${++downloads}`),
    pauseDownload: done(100),
    resumeDownload: done(100),
    cancelDownload: done(100),
    retryDownload: done(100),
    setConcurrency: async () => {},
    getSettings: () => later(100, () => ({ ...defaultSettings })),
    updateSettings: (settings) => later(100, () => ({ ...settings })),
    pickOutputFolder: async () => sampleFolder,
    getHistory: () => later(200, () => sampleHistory.map((item) => ({ ...item }))),
    deleteHistoryItems: done(100),
    clearHistory: done(100),
    openFile: async () => {},
    showInFolder: async () => {},
    getThirdPartyNotices: () => later(100, () => thirdPartyNotices),
    startTranscription: () => later(100, () => `mock-transcription-${++transcriptions}`),
    getTranscriptionStatus: (id) => later(100, () => sampleTranscriptionJob(id)),
    cancelTranscription: done(100),
    getEngineVersion: () => later(200, () => ({ currentVersion: "2026.10.26" })),
    setApiKey: done(100),
    getApiKey: async () => false,
    checkAppUpdate: () => later(500, () => null),
    installAppUpdate: done(2000),
    getTranscription: async () => null,
    saveTranscription: async () => {},
    getAiSummary: async () => null,
    saveAiSummary: async () => {},
    generateSummary: (_transcript, _useByok, title) =>
      later(2000, () => ({
        tldr: `A short walk through "${title}".`,
        keyPoints: ["The opening sets the scene", "The middle shows the details"],
        chapters: [
          { timestamp: 0, title: "Opening", summary: "How it begins" },
          { timestamp: 60, title: "Details", summary: "What follows" },
        ],
        actionItems: ["Watch it again"],
        tags: ["sample"],
        contentSafe: true,
      })),
    extractClip: (inputPath, startTime, endTime) =>
      later(2000, () => ({
        outputPath: `${inputPath}_clip_${Math.round(startTime)}s`,
        duration: endTime - startTime,
      })),
  };
}
