import { describe, expect, it } from "vitest";

import type { VideoMetadata } from "../../lib/types";
import {
  downloadRequest,
  downloadTargets,
  newQueueEntry,
  queueReducer,
  type DownloadEvent,
  type QueueAction,
  type QueueEntry,
} from "./queue";

const now = new Date("2024-01-15T10:00:00Z");

function entry(id: string, fields: Partial<QueueEntry> = {}): QueueEntry {
  return {
    ...newQueueEntry(id, { url: `https://example.com/${id}`, format: "best" }, null, now),
    ...fields,
  };
}

const event = (e: DownloadEvent): QueueAction => ({ type: "event", event: e });

describe("events folded into the queue", () => {
  const cases: [string, Partial<QueueEntry>, QueueAction, Partial<QueueEntry>][] = [
    [
      "first progress turns a queued entry downloading",
      { status: "queued" },
      event({
        name: "download-progress",
        payload: {
          id: "a",
          percent: 43.3,
          speed: "1.2MiB/s",
          eta: "00:05",
          downloaded: 500,
          total: 1000,
        },
      }),
      {
        status: "downloading",
        progress: {
          queueId: "a",
          percent: 43.3,
          speed: "1.2MiB/s",
          eta: "00:05",
          downloadedBytes: 500,
          totalBytes: 1000,
        },
      },
    ],
    [
      "missing and empty fields take their defaults; total 0 is unknown",
      { status: "downloading" },
      event({ name: "download-progress", payload: { id: "a", speed: "", eta: "", total: 0 } }),
      {
        status: "downloading",
        progress: {
          queueId: "a",
          percent: 0,
          speed: null,
          eta: null,
          downloadedBytes: 0,
          totalBytes: null,
        },
      },
    ],
    [
      "progress for a paused entry updates it and leaves it paused",
      { status: "paused" },
      event({ name: "download-progress", payload: { id: "a", percent: 50 } }),
      {
        status: "paused",
        progress: {
          queueId: "a",
          percent: 50,
          speed: null,
          eta: null,
          downloadedBytes: 0,
          totalBytes: null,
        },
      },
    ],
    [
      "status event sets the status",
      { status: "downloading" },
      event({ name: "download-status", payload: { id: "a", status: "merging" } }),
      { status: "merging" },
    ],
    [
      "complete keeps the other progress fields and takes the file path",
      {
        status: "merging",
        outputPath: "/dl",
        progress: {
          queueId: "a",
          percent: 99,
          speed: "1MiB/s",
          eta: "00:01",
          downloadedBytes: 9,
          totalBytes: 10,
        },
      },
      event({
        name: "download-complete",
        payload: { id: "a", historyId: "h1", filePath: "/dl/a.mp4" },
      }),
      {
        status: "completed",
        outputPath: "/dl/a.mp4",
        progress: {
          queueId: "a",
          percent: 100,
          speed: "1MiB/s",
          eta: "00:01",
          downloadedBytes: 9,
          totalBytes: 10,
        },
      },
    ],
    [
      "error marks it failed with the message",
      { status: "downloading" },
      event({ name: "download-error", payload: { id: "a", error: "Network error: timed out" } }),
      { status: "failed", error: "Network error: timed out" },
    ],
    [
      "pause control",
      { status: "downloading" },
      { type: "controlled", id: "a", status: "paused" },
      { status: "paused" },
    ],
    [
      "resume shows downloading at once",
      { status: "paused" },
      { type: "controlled", id: "a", status: "downloading" },
      { status: "downloading" },
    ],
    [
      "retry requeues and clears the error",
      { status: "failed", error: "x" },
      { type: "retried", id: "a" },
      { status: "queued", error: null },
    ],
  ];

  it.each(cases)("%s", (_, before, action, after) => {
    const other = entry("b");
    const queue = queueReducer([entry("a", before), other], action);
    expect(queue[0]).toEqual(entry("a", { ...before, ...after }));
    expect(queue[1]).toBe(other);
  });

  it("ignores events for ids the page does not hold", () => {
    const queue = [entry("a")];
    expect(
      queueReducer(queue, event({ name: "download-error", payload: { id: "zzz", error: "x" } })),
    ).toBe(queue);
    expect(queueReducer(queue, event({ name: "download-progress", payload: { percent: 5 } }))).toBe(
      queue,
    );
  });

  it("clears completed and cancelled entries only, keeping the order", () => {
    const statuses = [
      "completed",
      "queued",
      "cancelled",
      "failed",
      "paused",
      "downloading",
      "merging",
    ] as const;
    const queue = statuses.map((status, i) => entry(String(i), { status }));
    expect(queueReducer(queue, { type: "clearedCompleted" }).map((e) => e.status)).toEqual([
      "queued",
      "failed",
      "paused",
      "downloading",
      "merging",
    ]);
  });
});

const video: VideoMetadata = {
  url: "https://example.com/v",
  title: "A video",
  thumbnail: "https://example.com/t.jpg",
  duration: 0,
  uploader: "",
  formats: [],
  isPlaylist: false,
  playlistTitle: null,
  playlistItems: null,
};

describe("starting downloads", () => {
  it("sends the record's details, duration 0 included, and leaves out empty ones", () => {
    expect(downloadRequest(video.url, "720p", video, "/media/dl")).toEqual({
      url: video.url,
      format: "720p",
      outputDir: "/media/dl",
      title: "A video",
      thumbnail: "https://example.com/t.jpg",
      uploader: undefined,
      duration: 0,
    });
    expect(
      downloadRequest(video.url, "best", { ...video, title: "", duration: null }, null),
    ).toMatchObject({
      title: undefined,
      outputDir: undefined,
      duration: undefined,
    });
  });

  it("titles an untitled entry provisionally and shows no duration for 0", () => {
    const request = downloadRequest(video.url, "best", { ...video, title: "" }, "/media/dl");
    expect(newQueueEntry("id1", request, "/media/dl", now)).toMatchObject({
      title: "Downloading...",
      duration: null,
      status: "queued",
      outputPath: "/media/dl",
      addedAt: "2024-01-15T10:00:00.000Z",
    });
  });

  const playlist: VideoMetadata = {
    ...video,
    isPlaylist: true,
    playlistItems: [
      { id: "1", title: "One", url: "https://example.com/1" },
      { id: "2", title: "Two", url: "https://example.com/2" },
      { id: "3", title: "Three", url: "https://example.com/3" },
    ],
  };

  it.each<[string, VideoMetadata, string[], string[]]>([
    ["a single video", video, ["1"], [video.url]],
    ["a playlist with nothing selected downloads its own address", playlist, [], [video.url]],
    [
      "selected entries go in list order",
      playlist,
      ["3", "1"],
      ["https://example.com/1", "https://example.com/3"],
    ],
    ["a selection from an earlier playlist starts nothing", playlist, ["old"], []],
    [
      "a playlist without entries downloads its address",
      { ...playlist, playlistItems: [] },
      ["1"],
      [video.url],
    ],
  ])("%s", (_, metadata, selected, urls) => {
    expect(downloadTargets(metadata, new Set(selected))).toEqual(urls);
  });
});
