// The AI notes view's rules, kept pure: the content filter, the choices of the tool row, the
// transcript search, the wording of a transcription's progress and the time span of each clip.
import type { TextKey } from "../../i18n";
import type { TranscriptionProgress } from "../../lib/transcriptionJob";
import type { AISummary, Chapter, StoredSummary, TranscriptSegment } from "../../lib/types";

/** Terms that keep a title out of the AI notes, matched anywhere in the lower-cased title. */
export const contentBlocklist = [
  "porn",
  "xxx",
  "hentai",
  "onlyfans",
  "nsfw",
  "nude",
  "naked",
  "sex tape",
  "adult video",
  "erotic",
  "explicit content",
] as const;

export function isAllowedTitle(title: string): boolean {
  const lowered = title.toLowerCase();
  return !contentBlocklist.some((term) => lowered.includes(term));
}

export interface WhisperModelOption {
  id: string;
  label: string;
  size: string;
}

export const whisperModelOptions: readonly WhisperModelOption[] = [
  { id: "tiny", label: "Tiny", size: "~75 MB" },
  { id: "base", label: "Base", size: "~150 MB" },
  { id: "small", label: "Small", size: "~500 MB" },
  { id: "medium", label: "Medium", size: "~1.5 GB" },
  { id: "large", label: "Large (v3 turbo)", size: "~1.6 GB" },
];

export function modelOptionText(option: WhisperModelOption): string {
  return `${option.label} (${option.size})`;
}

/** Spoken languages for Whisper; "auto" lets it detect the language itself. */
export const languageOptions: readonly { value: string; label: string }[] = [
  { value: "auto", label: "Auto" },
  { value: "en", label: "English" },
  { value: "zh", label: "Chinese" },
  { value: "ja", label: "Japanese" },
  { value: "ko", label: "Korean" },
  { value: "es", label: "Spanish" },
  { value: "fr", label: "French" },
  { value: "de", label: "German" },
  { value: "pt", label: "Portuguese" },
  { value: "ru", label: "Russian" },
  { value: "ar", label: "Arabic" },
  { value: "hi", label: "Hindi" },
];

export interface IndexedSegment {
  segment: TranscriptSegment;
  /** The segment's place in the whole transcript, which clips are measured from. */
  index: number;
}

/**
 * Segments whose text contains the search, ignoring case. Blanks around the search are part of
 * what must match; a search of blanks only shows everything.
 */
export function filterSegments(segments: TranscriptSegment[], search: string): IndexedSegment[] {
  const all = segments.map((segment, index) => ({ segment, index }));
  if (search.trim() === "") return all;
  const needle = search.toLowerCase();
  return all.filter(({ segment }) => segment.text.toLowerCase().includes(needle));
}

export interface ProgressText {
  key: TextKey;
  params?: Record<string, string | number>;
}

const mebibytes = (bytes: number) => `${Math.round(bytes / 1_048_576)} MB`;

/** The interface text for the current report of a running transcription. */
export function progressText(report: TranscriptionProgress | null, model: string): ProgressText {
  switch (report?.status) {
    case "downloading_model":
      if (report.total) {
        const amount = `${mebibytes(report.downloaded ?? 0)} of ${mebibytes(report.total)}`;
        return { key: "aiNotes.progress.downloadingModel", params: { model, amount } };
      }
      return { key: "aiNotes.progress.preparingModel", params: { model } };
    case "converting":
      return { key: "aiNotes.progress.converting" };
    case "processing":
      return {
        key: "aiNotes.progress.transcribing",
        params: { percent: Math.round(report.progress ?? 0) },
      };
    default:
      return { key: "aiNotes.progress.starting" };
  }
}

/** The stages of a job in the order it passes them. */
const stageOrder: Record<TranscriptionProgress["status"], number> = {
  pending: 0,
  downloading_model: 1,
  converting: 2,
  processing: 3,
};

/**
 * The report to show once `next` arrives while `shown` is on screen. Reports come by two roads,
 * the job's events and the answers to status queries, which can cross: one that is behind what
 * is shown (an earlier stage, less done in the same stage, or fewer model bytes at the same
 * percent) is passed over, so within one job the bar never moves back. A later stage starts a bar
 * of its own from wherever it stands, as its text names what that bar measures.
 */
export function laterReport(
  shown: TranscriptionProgress | null,
  next: TranscriptionProgress,
): TranscriptionProgress {
  if (shown === null) return next;
  const order = [
    stageOrder[next.status] - stageOrder[shown.status],
    (next.progress ?? 0) - (shown.progress ?? 0),
    (next.downloaded ?? 0) - (shown.downloaded ?? 0),
  ];
  const first = order.find((difference) => difference !== 0) ?? 0;
  return first < 0 ? shown : next;
}

/** Stages that report no meaningful percentage: the bar pulses instead. */
function indeterminate(report: TranscriptionProgress | null): boolean {
  return report === null || report.status === "converting" || report.status === "pending";
}

/** The percentage shown beside the progress text, or null when none is shown. */
export function progressPercentText(report: TranscriptionProgress | null): string | null {
  if (report === null || indeterminate(report)) return null;
  return `${Math.round(report.progress ?? 0)}%`;
}

/** How far the bar is filled, in percent; null while it runs indeterminate. */
export function progressBarWidth(report: TranscriptionProgress | null): number | null {
  if (report === null || indeterminate(report)) return null;
  return Math.min(100, Math.max(2, report.progress ?? 0));
}

export interface ClipSpan {
  startTime: number;
  endTime: number;
}

/**
 * A clip from a segment's start through the end of the segment after it in the whole transcript;
 * the last segment has no follower and runs to its own end plus `tail` seconds.
 */
function segmentSpan(segments: TranscriptSegment[], index: number, tail: number): ClipSpan {
  const segment = segments[index];
  const next = segments[index + 1];
  return { startTime: segment.start, endTime: next ? next.end : segment.end + tail };
}

/** The segment's time button. */
export function segmentClipFromHere(segments: TranscriptSegment[], index: number): ClipSpan {
  return segmentSpan(segments, index, 0);
}

/** The segment's scissors button. */
export function segmentClip(segments: TranscriptSegment[], index: number): ClipSpan {
  return segmentSpan(segments, index, 30);
}

/**
 * A chapter runs to the next chapter's timestamp as given, even one that is not later (the core
 * then refuses the clip); the last chapter runs for five minutes.
 */
export function chapterClip(chapters: Chapter[], index: number): ClipSpan {
  const chapter = chapters[index];
  const next = chapters[index + 1];
  return { startTime: chapter.timestamp, endTime: next ? next.timestamp : chapter.timestamp + 300 };
}

/** The notes as stored with a history item: the answer with its own id and creation time. */
export function summaryRecord(
  answer: AISummary,
  historyItemId: string,
): StoredSummary & Pick<AISummary, "contentSafe"> {
  return {
    ...answer,
    id: crypto.randomUUID(),
    historyItemId,
    createdAt: new Date().toISOString(),
  };
}
