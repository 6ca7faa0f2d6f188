import { afterEach, describe, expect, it, vi } from "vitest";

import i18n from "../i18n";
import {
  buildNotesMarkdown,
  formatTimestamp,
  notesFileName,
  renderNotesMarkdown,
  saveTextFile,
  type NotesHeadingKey,
} from "./notesExport";
import type { HistoryItem, NotesEntry, StoredSummary, StoredTranscription } from "./types";

// The expected files end in ".golden" so that the formatter leaves their blank lines alone.
const goldenFiles = import.meta.glob<string>("./__golden__/*.md.golden", {
  query: "?raw",
  import: "default",
  eager: true,
});
const golden = (name: string) => {
  const text = goldenFiles[`./__golden__/${name}.md.golden`];
  if (text === undefined) throw new Error(`no golden file ${name}`);
  return text;
};

function item(fields: Partial<HistoryItem> = {}): HistoryItem {
  return {
    id: "h-1",
    title: "Plain",
    url: "https://example.com/v",
    thumbnail: null,
    duration: null,
    uploader: null,
    format: "best",
    filePath: "/media/plain.mp4",
    fileSize: null,
    downloadedAt: "2024-01-15 23:30:00",
    ...fields,
  };
}

function transcription(fullText: string): StoredTranscription {
  return {
    id: "t-1",
    historyItemId: "h-1",
    language: "en",
    model: "base",
    segments: [{ start: 0, end: 1, text: "ignored by the export" }],
    fullText,
    createdAt: "2024-01-16 08:00:00",
  };
}

function summary(fields: Partial<StoredSummary>): StoredSummary {
  return {
    id: "s-1",
    historyItemId: "h-1",
    tldr: "",
    keyPoints: [],
    chapters: [],
    actionItems: [],
    tags: [],
    createdAt: "2024-01-16 08:00:00",
    ...fields,
  };
}

const english = i18n.getFixedT("en");
const simplified = i18n.getFixedT("zh-CN");

describe("renderNotesMarkdown", () => {
  it.each<[string, NotesEntry, boolean, (key: NotesHeadingKey) => string]>([
    [
      "plain-transcript-only",
      { historyItem: item(), transcription: transcription("Just the words."), summary: null },
      false,
      english,
    ],
    [
      "front-matter",
      {
        historyItem: item({
          title: 'He said "hi": a talk',
          url: "https://example.com/watch?v=1#t=2",
          uploader: "Ann: #1, co",
          duration: 212.5,
          downloadedAt: "2025-03-01 10:20:30",
        }),
        transcription: transcription("Hello there.\nSecond line."),
        summary: summary({
          tldr: "A short talk.",
          keyPoints: ["First point", "Second point"],
          chapters: [
            { timestamp: 0, title: "Opening", summary: "Why the talk." },
            { timestamp: 3725, title: "Late part", summary: "" },
          ],
          actionItems: ["Read the paper"],
          tags: ["ai", "talks", "c#"],
        }),
      },
      true,
      english,
    ],
    [
      "zh-CN",
      {
        historyItem: item({ title: "标题" }),
        transcription: transcription("全文"),
        summary: summary({
          tldr: "概述。",
          keyPoints: ["一"],
          chapters: [{ timestamp: 65.9, title: "开始", summary: "内容" }],
          actionItems: ["做"],
          tags: ["标签"],
        }),
      },
      false,
      simplified,
    ],
    [
      "no-duration",
      {
        historyItem: item({ duration: 0, uploader: "" }),
        transcription: transcription("Just the words."),
        summary: null,
      },
      true,
      english,
    ],
    [
      "summary-only",
      {
        historyItem: item({ title: "Short one" }),
        transcription: null,
        summary: summary({
          tldr: "Short.",
          chapters: [
            { timestamp: 59.99, title: "Almost a minute", summary: "x" },
            { timestamp: 3725, title: "Late", summary: "" },
          ],
        }),
      },
      false,
      english,
    ],
  ])("%s", (name, entry, withFrontMatter, t) => {
    expect(renderNotesMarkdown(entry, withFrontMatter, (key) => t(key))).toBe(golden(name));
  });

  it("leaves the duration line out when the item has none", () => {
    const text = renderNotesMarkdown(
      { historyItem: item(), transcription: null, summary: null },
      true,
      english,
    );
    expect(text).not.toContain("duration");
    expect(text).toContain("\ndate: 2024-01-15\n");
  });
});

describe("formatTimestamp", () => {
  it.each([
    [0, "0:00"],
    [59.99, "0:59"],
    [65.9, "1:05"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [36000, "10:00:00"],
  ])("%d s is %s", (seconds, text) => {
    expect(formatTimestamp(seconds)).toBe(text);
  });
});

describe("notesFileName", () => {
  it.each([
    ["My talk", "My talk.md"],
    ['a/b\\c?d%e*f:g|h"i<j>k', "a-b-c-d-e-f-g-h-i-j-k.md"],
    ['/\\?%*:|"<>', "----------.md"],
    ["", ".md"],
    ["  .hidden  ", "  .hidden  .md"],
    ["日本語 #1, (live) & more!", "日本語 #1, (live) & more!.md"],
  ])("%j is saved as %j", (title, name) => {
    expect(notesFileName(title)).toBe(name);
  });
});

describe("saving", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function stubPage() {
    const steps: string[] = [];
    const blobs: Blob[] = [];
    const link = {
      href: "",
      download: "",
      click: vi.fn(() => steps.push(`click ${link.href} ${link.download}`)),
    };
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      steps.push("create");
      return "blob:reelhold/1";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => {
      steps.push(`revoke ${url}`);
    });
    const createElement = vi.fn((tag: string) => {
      steps.push(`element ${tag}`);
      return link;
    });
    // A detached link: nothing is ever added to the document.
    vi.stubGlobal("document", { createElement });
    return { steps, blobs };
  }

  it("offers the text under its name through an object URL revoked after the click", async () => {
    const { steps, blobs } = stubPage();
    saveTextFile("# Título\n", "Título.md", "text/markdown");
    expect(steps).toEqual([
      "create",
      "element a",
      "click blob:reelhold/1 Título.md",
      "revoke blob:reelhold/1",
    ]);
    expect(blobs[0].type).toBe("text/markdown");
    expect(await blobs[0].text()).toBe("# Título\n");
  });

  it("exports the entry under its file name, and nothing without an entry", async () => {
    const { steps, blobs } = stubPage();
    buildNotesMarkdown(null);
    expect(steps).toEqual([]);

    const entry: NotesEntry = {
      historyItem: item({ title: "A: B" }),
      transcription: transcription("Words."),
      summary: null,
    };
    buildNotesMarkdown(entry);
    expect(steps).toContain("click blob:reelhold/1 A- B.md");
    expect(await blobs[0].text()).toBe("# A: B\n\n## Transcript\nWords.\n");
  });
});
