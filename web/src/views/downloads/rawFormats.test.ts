import { describe, expect, it } from "vitest";

import type { VideoFormat } from "../../lib/types";
import { chosenRawRow, noRawRow, rawFormatGroups } from "./rawFormats";

const stream = (formatId: string, fields: Partial<VideoFormat>): VideoFormat => ({
  formatId,
  ext: "mp4",
  resolution: null,
  filesize: null,
  vcodec: null,
  acodec: null,
  ...fields,
});

const formats: VideoFormat[] = [
  stream("140", { ext: "m4a", acodec: "mp4a.40.2", filesize: 3_000_000 }),
  stream("18", { resolution: "640x360", vcodec: "avc1.42001E", acodec: "mp4a.40.2" }),
  stream("137", { resolution: "1920x1080", vcodec: "avc1.640028" }),
  stream("136", { resolution: "1280x720", vcodec: "avc1.4d401f" }),
];

describe("raw-format rows", () => {
  it("groups the streams, video-only ones merged with the best audio", () => {
    expect(rawFormatGroups(formats).map((g) => [g.label, g.rows.map((r) => r.value)])).toEqual([
      ["Video + Audio", ["18"]],
      ["Video Only (auto-merge audio)", ["137+bestaudio", "136+bestaudio"]],
      ["Audio Only", ["140"]],
    ]);
  });

  it("leaves out empty groups", () => {
    expect(rawFormatGroups([formats[0]]).map((g) => g.label)).toEqual(["Audio Only"]);
    expect(rawFormatGroups([])).toEqual([]);
  });
});

describe("the chosen raw row", () => {
  const groups = rawFormatGroups(formats);
  const cases: [string, string, string][] = [
    ["the default preset marks no row", "best", noRawRow],
    [
      "a height preset marks no row",
      "bestvideo[height<=720]+bestaudio/best[height<=720]",
      noRawRow,
    ],
    ["an audio preset marks no row", "bestaudio", noRawRow],
    ["the first row is its own choice", "18", "18"],
    ["a merged video-only row", "137+bestaudio", "137+bestaudio"],
    ["a later row", "140", "140"],
    ["a bare video-only id is not a row", "137", noRawRow],
    ["a format of another video", "22", noRawRow],
  ];
  it.each(cases)("%s", (_, choice, shown) => {
    expect(chosenRawRow(choice, groups)).toBe(shown);
  });

  it("marks nothing when the lookup gave no formats", () => {
    expect(chosenRawRow("18", [])).toBe(noRawRow);
  });
});
