// Canned transcription answers for browser mode, when the page runs outside the desktop shell.
import type { TranscriptSegment, TranscriptionJob } from "./types";

export const sampleModelBytes = 147_951_465;

export const sampleSegments: TranscriptSegment[] = [
  { start: 0, end: 4.2, text: "Welcome back to the channel." },
  { start: 4.2, end: 9.8, text: "Today we walk up to the ridge and look at the lakes below." },
  { start: 9.8, end: 15.1, text: "The path is steep at first, then it levels out." },
];

export function sampleTranscriptionJob(id: string): TranscriptionJob {
  return {
    id,
    filePath: "~/Downloads/sample.mp4",
    model: "base",
    language: null,
    status: "completed",
    progress: 100,
    modelDownloaded: null,
    modelTotal: null,
    error: null,
    text: sampleSegments.map((segment) => segment.text).join(" "),
    segments: sampleSegments.map((segment) => ({ ...segment })),
    srtPath: null,
    vttPath: null,
    txtPath: null,
    createdAt: new Date().toISOString(),
  };
}
