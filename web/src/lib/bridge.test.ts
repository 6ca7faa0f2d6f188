import { describe, expect, it } from "vitest";

import { errorMessage } from "./bridge";
import { startDownloadArgs } from "./commands";

describe("errorMessage", () => {
  it.each<[unknown, string]>([
    ["Network error: timed out", "Network error: timed out"],
    [new Error("boom"), "boom"],
    [{ message: "from an object" }, "from an object"],
    [42, "42"],
    [null, "null"],
  ])("%j reads %j", (failure, text) => {
    expect(errorMessage(failure)).toBe(text);
  });
});

describe("start_download arguments", () => {
  it.each<[string, Parameters<typeof startDownloadArgs>[0], Record<string, unknown>]>([
    [
      "empty texts are left out, keys in order",
      { url: "u", format: "", title: "", thumbnail: "", uploader: "" },
      { url: "u" },
    ],
    [
      "duration 0 is sent",
      { url: "u", format: "720p", duration: 0 },
      { url: "u", format: "720p", duration: 0 },
    ],
    [
      "everything present",
      {
        url: "u",
        format: "f",
        outputDir: "/d",
        title: "t",
        thumbnail: "th",
        uploader: "up",
        duration: 5,
      },
      {
        url: "u",
        format: "f",
        outputDir: "/d",
        title: "t",
        thumbnail: "th",
        uploader: "up",
        duration: 5,
      },
    ],
  ])("%s", (_, request, args) => {
    const sent = startDownloadArgs(request);
    expect(sent).toEqual(args);
    expect(Object.keys(sent)).toEqual(Object.keys(args));
  });
});
