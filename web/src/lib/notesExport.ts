/*
 * The Markdown export of one history item's notes and transcript, built in the page from what the
 * AI notes view holds. The renderer is pure: the headings come from a lookup it is given, so the
 * same entry renders alike whatever the interface language is while a test runs. The front-matter
 * flavour adds a block of plain "key: value" lines that note-taking apps read as properties.
 */
import i18n from "../i18n";
import type { NotesEntry } from "./types";

export type NotesHeadingKey =
  | "aiNotes.tldr"
  | "aiNotes.keyPoints"
  | "aiNotes.chapters"
  | "aiNotes.actionItems"
  | "aiNotes.transcript";

/** A time in the media: m:ss below an hour, h:mm:ss from one on; fractions dropped. */
export function formatTimestamp(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  const two = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

/** Characters that some file systems refuse in a name become "-"; nothing else is changed. */
export function notesFileName(title: string): string {
  return `${title.replace(/[/\\?%*:|"<>]/g, "-")}.md`;
}

function frontMatter(entry: NotesEntry): string[] {
  const { title, url, uploader, duration, downloadedAt } = entry.historyItem;
  const tags = entry.summary?.tags ?? [];
  const lines = ["---", `title: "${title.replaceAll('"', '\\"')}"`, `url: ${url}`];
  if (uploader) lines.push(`uploader: ${uploader}`);
  if (duration) lines.push(`duration: ${String(duration)}`);
  // The core writes "YYYY-MM-DD HH:MM:SS"; the date is what comes before the time of day.
  lines.push(`date: ${downloadedAt.split(/[ T]/)[0]}`);
  if (tags.length > 0) lines.push(`tags: [${tags.join(", ")}]`);
  lines.push("---", "");
  return lines;
}

/** The file's text: lines joined with line feeds, one line feed after the last. */
export function renderNotesMarkdown(
  entry: NotesEntry,
  withFrontMatter: boolean,
  heading: (key: NotesHeadingKey) => string,
): string {
  const { summary, transcription } = entry;
  const sections: string[][] = [];
  if (summary) {
    sections.push([`## ${heading("aiNotes.tldr")}`, summary.tldr, ""]);
    if (summary.keyPoints.length > 0) {
      const points = summary.keyPoints.map((point) => `- ${point}`);
      sections.push([`## ${heading("aiNotes.keyPoints")}`, ...points, ""]);
    }
    if (summary.chapters.length > 0) {
      const chapters = summary.chapters.flatMap((chapter) => [
        `### ${formatTimestamp(chapter.timestamp)} - ${chapter.title}`,
        chapter.summary,
        "",
      ]);
      sections.push([`## ${heading("aiNotes.chapters")}`, ...chapters]);
    }
    if (summary.actionItems.length > 0) {
      const items = summary.actionItems.map((item) => `- [ ] ${item}`);
      sections.push([`## ${heading("aiNotes.actionItems")}`, ...items, ""]);
    }
    if (summary.tags.length > 0) {
      sections.push(["## Tags", summary.tags.map((tag) => `#${tag}`).join(" "), ""]);
    }
  }
  if (transcription) {
    sections.push([`## ${heading("aiNotes.transcript")}`, transcription.fullText, ""]);
  }
  // The last section's closing blank line is dropped: the file ends right after its text.
  sections.at(-1)?.pop();

  const lines = [
    ...(withFrontMatter ? frontMatter(entry) : []),
    `# ${entry.historyItem.title}`,
    "",
    ...sections.flat(),
  ];
  return `${lines.join("\n")}\n`;
}

/** Offers a generated text file to the web view as a download under the given name. */
export function saveTextFile(text: string, fileName: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(url);
}

/**
 * Exports the entry's notes and transcript as a Markdown file, plain or with front matter, with
 * the headings in the current interface language. Without an entry it does nothing.
 */
export function buildNotesMarkdown(entry: NotesEntry | null, withFrontMatter = false): void {
  if (!entry) return;
  const text = renderNotesMarkdown(entry, withFrontMatter, (key) => i18n.t(key));
  saveTextFile(text, notesFileName(entry.historyItem.title), "text/markdown");
}
