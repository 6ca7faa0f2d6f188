// The format value sent with a download: a preset, or a raw format of the fetched metadata.
import { formatFileSize } from "./format";
import type { VideoFormat } from "./types";

export interface FormatPreset {
  value: string;
  label: string;
  group: "video" | "audio";
}

export const formatPresets: FormatPreset[] = [
  { value: "best", label: "Best Quality (Auto)", group: "video" },
  { value: "2160p", label: "2160p (4K)", group: "video" },
  { value: "2160p-mkv", label: "2160p (4K) original quality, .mkv", group: "video" },
  { value: "1440p", label: "1440p (2K)", group: "video" },
  { value: "1080p", label: "1080p (Full HD)", group: "video" },
  { value: "720p", label: "720p (HD)", group: "video" },
  { value: "480p", label: "480p", group: "video" },
  { value: "360p", label: "360p", group: "video" },
  { value: "audio-mp3", label: "MP3 (Best Quality)", group: "audio" },
  { value: "audio-m4a", label: "M4A (AAC)", group: "audio" },
  { value: "audio-flac", label: "FLAC (Lossless)", group: "audio" },
  { value: "audio-opus", label: "Opus", group: "audio" },
  { value: "audio-wav", label: "WAV (Uncompressed)", group: "audio" },
];

export interface QuickFormat {
  label: string;
  value: string;
  height: number;
}

export const quickFormats: QuickFormat[] = [
  { label: "Best", value: "best", height: 0 },
  { label: "1080p", value: "1080p", height: 1080 },
  { label: "720p", value: "720p", height: 720 },
  { label: "MP3", value: "audio-mp3", height: 0 },
];

export function presetFor(value: string): FormatPreset | undefined {
  return formatPresets.find((preset) => preset.value === value);
}

export function isQuickFormat(value: string): boolean {
  return quickFormats.some((quick) => quick.value === value);
}

/**
 * The height of a resolution text: "1280x720" is 720 (the number after the "x"; the first number
 * is the width), "720p" is 720, and a text without digits is 0.
 */
export function resolutionHeight(resolution: string | null | undefined): number {
  if (!resolution) return 0;
  const sized = /(\d+)\s*[xX×]\s*(\d+)/.exec(resolution);
  if (sized) return Number(sized[2]);
  const digits = /\d+/.exec(resolution);
  return digits ? Number(digits[0]) : 0;
}

export interface GroupedFormats {
  videoAudio: VideoFormat[];
  videoOnly: VideoFormat[];
  audioOnly: VideoFormat[];
}

const bySizeDescending = (a: VideoFormat, b: VideoFormat) => (b.filesize ?? 0) - (a.filesize ?? 0);
const byHeightThenSize = (a: VideoFormat, b: VideoFormat) =>
  resolutionHeight(b.resolution) - resolutionHeight(a.resolution) || bySizeDescending(a, b);

export function groupFormats(formats: VideoFormat[]): GroupedFormats {
  const videoAudio = formats.filter((f) => f.vcodec && f.acodec);
  const videoOnly = formats.filter((f) => f.vcodec && !f.acodec);
  const audioOnly = formats.filter((f) => !f.vcodec && f.acodec);
  return {
    videoAudio: videoAudio.sort(byHeightThenSize),
    videoOnly: videoOnly.sort(byHeightThenSize),
    audioOnly: audioOnly.sort(bySizeDescending),
  };
}

const codecName = (codec: string) => codec.split(".")[0];

export function formatOptionLabel(format: VideoFormat): string {
  const parts: string[] = [];
  if (format.resolution) parts.push(format.resolution);
  parts.push(format.ext);
  if (format.vcodec) parts.push(codecName(format.vcodec));
  else if (format.acodec) parts.push(codecName(format.acodec));
  if (format.filesize !== null && format.filesize !== undefined) {
    parts.push(`~${formatFileSize(format.filesize)}`);
  }
  return parts.join(" · ");
}

/** The size of the video nearest to a height plus the largest audio-only stream, or "". */
export function estimateFormatSize(formats: VideoFormat[], height: number): string {
  let nearest: VideoFormat | undefined;
  for (const format of formats) {
    if (!format.vcodec) continue;
    const distance = Math.abs(resolutionHeight(format.resolution) - height);
    if (!nearest || distance < Math.abs(resolutionHeight(nearest.resolution) - height)) {
      nearest = format;
    }
  }
  if (!nearest) return "";
  let audio: VideoFormat | undefined;
  for (const format of formats) {
    if (format.vcodec || !format.acodec) continue;
    if (!audio || (format.filesize ?? 0) > (audio.filesize ?? 0)) audio = format;
  }
  const sum = (nearest.filesize ?? 0) + (audio?.filesize ?? 0);
  return sum > 0 ? `~${formatFileSize(sum)}` : "";
}
