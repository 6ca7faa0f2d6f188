import { describe, expect, it } from "vitest";

import type { TranscriptionProgress } from "../../lib/transcriptionJob";
import type { Chapter, TranscriptSegment } from "../../lib/types";
import {
  chapterClip,
  filterSegments,
  isAllowedTitle,
  laterReport,
  progressBarWidth,
  progressPercentText,
  progressText,
  segmentClip,
  segmentClipFromHere,
  summaryRecord,
} from "./notesRules";

describe("content filter", () => {
  it.each([
    ["Hiking the Alps in Winter", true],
    ["Essex Tapestry Museum tour", false],
    ["Best NSFW moments", false],
    ["Celebrity SEX TAPE leaked", false],
    ["sextape compilation", true],
    ["Xxxtra large pizza review", false],
    ["Pornography law explained", false],
    ["The Naked Chef, episode 1", false],
    ["Explicit lyrics vs explicit content", false],
  ])("%j allowed: %s", (title, allowed) => {
    expect(isAllowedTitle(title)).toBe(allowed);
  });
});

describe("transcript search", () => {
  const segments: TranscriptSegment[] = [
    { start: 0, end: 2, text: "Welcome to the ridge" },
    { start: 2, end: 5, text: "The LAKES below are cold" },
    { start: 5, end: 9, text: "welcome back tomorrow" },
  ];
  const shown = (search: string) => filterSegments(segments, search).map(({ index }) => index);

  it.each([
    ["", [0, 1, 2]],
    ["   ", [0, 1, 2]],
    ["lakes", [1]],
    ["WELCOME", [0, 2]],
    [" welcome", []],
    [" back ", [2]],
    ["ridge ", []],
    ["snow", []],
  ])("%j shows segments %j", (search, indices) => {
    expect(shown(search)).toEqual(indices);
  });

  it("keeps each shown segment's place in the whole transcript", () => {
    expect(filterSegments(segments, "cold")).toEqual([{ segment: segments[1], index: 1 }]);
  });
});

describe("transcription progress", () => {
  const mib = 1_048_576;
  const report = (
    status: TranscriptionProgress["status"],
    progress: number | null,
    downloaded: number | null = null,
    total: number | null = null,
  ): TranscriptionProgress => ({ jobId: "job-1", status, progress, downloaded, total });

  it.each([
    ["no report yet", null, "aiNotes.progress.starting", undefined, null, null],
    [
      "model download with its size",
      report("downloading_model", 0, mib, 147_951_465),
      "aiNotes.progress.downloadingModel",
      { model: "base", amount: "1 MB of 141 MB" },
      "0%",
      2,
    ],
    [
      "model download, halves rounded upward",
      report("downloading_model", 50, 1.5 * mib, 2.5 * mib),
      "aiNotes.progress.downloadingModel",
      { model: "base", amount: "2 MB of 3 MB" },
      "50%",
      50,
    ],
    [
      "model download before the first byte count",
      report("downloading_model", 0, null, 4 * mib),
      "aiNotes.progress.downloadingModel",
      { model: "base", amount: "0 MB of 4 MB" },
      "0%",
      2,
    ],
    [
      "model download without a size",
      report("downloading_model", 0, null, null),
      "aiNotes.progress.preparingModel",
      { model: "base" },
      "0%",
      2,
    ],
    [
      "model download with a size of zero",
      report("downloading_model", 0, 0, 0),
      "aiNotes.progress.preparingModel",
      { model: "base" },
      "0%",
      2,
    ],
    ["converting", report("converting", 10), "aiNotes.progress.converting", undefined, null, null],
    [
      "processing",
      report("processing", 42.5),
      "aiNotes.progress.transcribing",
      { percent: 43 },
      "43%",
      42.5,
    ],
    ["pending", report("pending", 0), "aiNotes.progress.starting", undefined, null, null],
    [
      "a report without progress",
      report("processing", null),
      "aiNotes.progress.transcribing",
      { percent: 0 },
      "0%",
      2,
    ],
    [
      "progress beyond the end",
      report("processing", 130),
      "aiNotes.progress.transcribing",
      { percent: 130 },
      "130%",
      100,
    ],
  ])("%s", (_case, current, key, params, percent, bar) => {
    expect(progressText(current, "base")).toEqual(params ? { key, params } : { key });
    expect(progressPercentText(current)).toBe(percent);
    expect(progressBarWidth(current)).toBe(bar);
  });
});

describe("the report shown while reports arrive", () => {
  const mib = 1_048_576;
  type Arrival = [TranscriptionProgress["status"], number | null, number?];
  const report = ([status, progress, downloaded]: Arrival): TranscriptionProgress => ({
    jobId: "job-1",
    status,
    progress,
    downloaded: downloaded ?? null,
    total: downloaded === undefined ? null : 10 * mib,
  });

  // Each case: the reports in their order of arrival, and what is shown after each one.
  it.each<[string, Arrival[], Arrival[]]>([
    [
      "a lower percent of the same stage is passed over",
      [
        ["processing", 45],
        ["processing", 0],
        ["processing", 60],
      ],
      [
        ["processing", 45],
        ["processing", 45],
        ["processing", 60],
      ],
    ],
    [
      "a report without a percent does not empty the bar",
      [
        ["processing", 20],
        ["processing", null],
      ],
      [
        ["processing", 20],
        ["processing", 20],
      ],
    ],
    [
      "an answer of an earlier stage arriving late is passed over",
      [
        ["converting", 0],
        ["processing", 10],
        ["converting", 0],
        ["downloading_model", 99, mib],
      ],
      [
        ["converting", 0],
        ["processing", 10],
        ["processing", 10],
        ["processing", 10],
      ],
    ],
    [
      "a new stage starts its own bar from where it stands",
      [
        ["pending", 0],
        ["downloading_model", 100, 10 * mib],
        ["converting", 0],
        ["processing", 0],
      ],
      [
        ["pending", 0],
        ["downloading_model", 100, 10 * mib],
        ["converting", 0],
        ["processing", 0],
      ],
    ],
    [
      "at the same percent, the model bytes do not go back",
      [
        ["downloading_model", 30, 3.2 * mib],
        ["downloading_model", 30, 3.1 * mib],
      ],
      [
        ["downloading_model", 30, 3.2 * mib],
        ["downloading_model", 30, 3.2 * mib],
      ],
    ],
    [
      "the end of the transcription is shown",
      [
        ["processing", 0],
        ["processing", 100],
      ],
      [
        ["processing", 0],
        ["processing", 100],
      ],
    ],
  ])("%s", (_case, arrivals, expected) => {
    let shown: TranscriptionProgress | null = null;
    const seen = arrivals.map((arrival) => {
      shown = laterReport(shown, report(arrival));
      return shown;
    });
    expect(seen).toEqual(expected.map(report));
  });
});

describe("clip spans", () => {
  const segments: TranscriptSegment[] = [
    { start: 0, end: 4.2, text: "one" },
    { start: 4.2, end: 9.8, text: "two" },
    { start: 9.8, end: 15.1, text: "three" },
  ];

  it.each([
    ["time button, first segment", segmentClipFromHere, 0, 0, 9.8],
    ["time button, middle segment", segmentClipFromHere, 1, 4.2, 15.1],
    ["time button, last segment", segmentClipFromHere, 2, 9.8, 15.1],
    ["scissors, middle segment", segmentClip, 1, 4.2, 15.1],
    ["scissors, last segment", segmentClip, 2, 9.8, 45.1],
  ])("%s", (_case, span, index, startTime, endTime) => {
    const clip = span(segments, index);
    expect(clip.startTime).toBe(startTime);
    expect(clip.endTime).toBeCloseTo(endTime, 9);
  });

  const chapter = (timestamp: number): Chapter => ({ timestamp, title: "", summary: "" });

  it.each([
    ["runs to the next chapter", [chapter(0), chapter(60)], 0, { startTime: 0, endTime: 60 }],
    [
      "takes an earlier next chapter unchanged",
      [chapter(120), chapter(60)],
      0,
      { startTime: 120, endTime: 60 },
    ],
    [
      "takes an equal next chapter unchanged",
      [chapter(60), chapter(60)],
      0,
      { startTime: 60, endTime: 60 },
    ],
    [
      "gives the last chapter five minutes",
      [chapter(0), chapter(60)],
      1,
      { startTime: 60, endTime: 360 },
    ],
  ])("a chapter clip %s", (_case, chapters, index, span) => {
    expect(chapterClip(chapters, index)).toEqual(span);
  });
});

describe("summary record", () => {
  const answer = {
    tldr: "Short",
    keyPoints: ["a"],
    chapters: [],
    actionItems: [],
    tags: ["t"],
    contentSafe: true,
  };

  it("keeps the answer and adds a fresh id, the item and the creation time", () => {
    const first = summaryRecord(answer, "item-7");
    const second = summaryRecord(answer, "item-7");
    expect(first).toMatchObject({ ...answer, historyItemId: "item-7" });
    expect(first.id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(second.id).not.toBe(first.id);
    expect(first.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});
