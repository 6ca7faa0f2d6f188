// Canned answers for browser mode, when the page runs outside the desktop shell.
import type { HistoryItem, Settings, VideoMetadata } from "./types";

export const defaultSettings: Settings = {
  outputFolder: "~/Downloads",
  filenameTemplate: "%(title)s.%(ext)s",
  defaultFormat: "best",
  concurrency: 2,
  language: "en",
  theme: "system",
  whisperModel: "base",
  aiApiKey: "",
};

export function sampleMetadata(url: string): VideoMetadata {
  return {
    url,
    title: "Sample Video: A Walk Through the Mountains",
    thumbnail: null,
    duration: 754,
    uploader: "Sample Channel",
    uploadDate: "20240115",
    description: "A sample video used when the page runs without the desktop app.",
    formats: [
      {
        formatId: "137",
        ext: "mp4",
        resolution: "1920x1080",
        filesize: 184_549_376,
        vcodec: "avc1.640028",
        acodec: null,
      },
      {
        formatId: "136",
        ext: "mp4",
        resolution: "1280x720",
        filesize: 96_468_992,
        vcodec: "avc1.4d401f",
        acodec: null,
      },
      {
        formatId: "135",
        ext: "mp4",
        resolution: "854x480",
        filesize: 48_234_496,
        vcodec: "avc1.4d401e",
        acodec: null,
      },
      {
        formatId: "18",
        ext: "mp4",
        resolution: "640x360",
        filesize: 31_457_280,
        vcodec: "avc1.42001E",
        acodec: "mp4a.40.2",
      },
      {
        formatId: "140",
        ext: "m4a",
        resolution: "audio only",
        filesize: 12_058_624,
        vcodec: null,
        acodec: "mp4a.40.2",
      },
      {
        formatId: "251",
        ext: "webm",
        resolution: "audio only",
        filesize: 11_534_336,
        vcodec: null,
        acodec: "opus",
      },
    ],
    isPlaylist: false,
    playlistTitle: null,
    playlistItems: null,
  };
}

export const sampleHistory: HistoryItem[] = [
  {
    id: "sample-1",
    title: "Sample Video: A Walk Through the Mountains",
    url: "https://example.com/watch?v=sample",
    thumbnail: null,
    duration: 754,
    uploader: "Sample Channel",
    format: "best",
    filePath: "~/Downloads/Sample Video.mp4",
    fileSize: 196_608_000,
    downloadedAt: "2024-01-15 10:30:00",
  },
];

export const sampleFolder = "~/Movies/Reelhold";
