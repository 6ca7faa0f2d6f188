import { describe, expect, it } from "vitest";

import {
  estimateFormatSize,
  formatOptionLabel,
  groupFormats,
  resolutionHeight,
} from "./formatChoice";
import type { VideoFormat } from "./types";

const MiB = 1048576;

function fmt(formatId: string, fields: Partial<VideoFormat>): VideoFormat {
  return {
    formatId,
    ext: "mp4",
    resolution: null,
    filesize: null,
    vcodec: null,
    acodec: null,
    ...fields,
  };
}

describe("resolutionHeight", () => {
  it.each([
    ["1920x1080", 1080],
    ["1280x720", 720],
    ["720p", 720],
    ["audio only", 0],
    ["", 0],
    [null, 0],
  ])("%j is %d lines high", (resolution, height) => {
    expect(resolutionHeight(resolution)).toBe(height);
  });
});

describe("groupFormats", () => {
  it("splits by codecs and sorts by height then size, audio by size, stably", () => {
    const formats = [
      fmt("a-small", { acodec: "opus", filesize: 1 * MiB }),
      fmt("v480", { resolution: "854x480", vcodec: "avc1", filesize: 5 * MiB }),
      fmt("av360", { resolution: "640x360", vcodec: "avc1", acodec: "mp4a" }),
      fmt("v1080", { resolution: "1920x1080", vcodec: "vp9", filesize: 20 * MiB }),
      fmt("v1080-big", { resolution: "1920x1080", vcodec: "avc1", filesize: 30 * MiB }),
      fmt("a-big", { acodec: "mp4a.40.2", filesize: 3 * MiB }),
      fmt("a-unknown", { acodec: "opus" }),
      fmt("storyboard", { ext: "mhtml" }),
      fmt("v720-a", { resolution: "1280x720", vcodec: "avc1" }),
      fmt("v720-b", { resolution: "1280x720", vcodec: "avc1" }),
    ];
    const groups = groupFormats(formats);
    const ids = (list: VideoFormat[]) => list.map((f) => f.formatId);
    expect(ids(groups.videoAudio)).toEqual(["av360"]);
    expect(ids(groups.videoOnly)).toEqual(["v1080-big", "v1080", "v720-a", "v720-b", "v480"]);
    expect(ids(groups.audioOnly)).toEqual(["a-big", "a-small", "a-unknown"]);
  });
});

describe("formatOptionLabel", () => {
  it.each([
    [
      fmt("1", { resolution: "1920x1080", vcodec: "avc1.640028", filesize: 20 * MiB }),
      "1920x1080 · mp4 · avc1 · ~20.0 MB",
    ],
    [
      fmt("2", { ext: "m4a", resolution: "audio only", acodec: "mp4a.40.2" }),
      "audio only · m4a · mp4a",
    ],
    [
      fmt("3", { ext: "webm", vcodec: "vp9", acodec: "opus", filesize: 2048 }),
      "webm · vp9 · ~2 KB",
    ],
    [fmt("4", { ext: "mhtml" }), "mhtml"],
  ])("%#: %s", (format, label) => {
    expect(formatOptionLabel(format)).toBe(label);
  });
});

describe("estimateFormatSize", () => {
  const audio = fmt("a", { acodec: "mp4a", filesize: 2 * MiB });

  it.each<[string, VideoFormat[], number, string]>([
    [
      "no 720: the 480 one is nearer than the 1080 one",
      [
        fmt("v480", { resolution: "854x480", vcodec: "avc1", filesize: 8 * MiB }),
        fmt("v1080", { resolution: "1920x1080", vcodec: "avc1", filesize: 40 * MiB }),
        audio,
      ],
      720,
      "~10.0 MB",
    ],
    [
      "reads the height of WxH resolutions, not the width",
      [
        fmt("v720", { resolution: "1280x720", vcodec: "avc1", filesize: 10 * MiB }),
        fmt("v1080", { resolution: "1920x1080", vcodec: "avc1", filesize: 40 * MiB }),
        audio,
      ],
      1080,
      "~42.0 MB",
    ],
    [
      "a tie goes to the first in the list",
      [
        fmt("v600", { resolution: "600p", vcodec: "avc1", filesize: 3 * MiB }),
        fmt("v840", { resolution: "840p", vcodec: "avc1", filesize: 9 * MiB }),
      ],
      720,
      "~3.0 MB",
    ],
    [
      "the largest audio-only stream is added",
      [
        fmt("v", { resolution: "1280x720", vcodec: "avc1", filesize: 1 * MiB }),
        fmt("a1", { acodec: "opus", filesize: 1 * MiB }),
        fmt("a2", { acodec: "mp4a", filesize: 3 * MiB }),
      ],
      720,
      "~4.0 MB",
    ],
    ["no video: empty", [audio], 720, ""],
    ["sizes unknown: empty", [fmt("v", { resolution: "1280x720", vcodec: "avc1" })], 720, ""],
  ])("%s", (_, formats, height, estimate) => {
    expect(estimateFormatSize(formats, height)).toBe(estimate);
  });
});
