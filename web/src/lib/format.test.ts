import { describe, expect, it } from "vitest";

import {
  formatBytes,
  formatDuration,
  formatFileSize,
  formatHistoryDate,
  parseDownloadedAt,
} from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [1073741823, "1024.0 MB"],
    [1073741824, "1.00 GB"],
    [5.5 * 1073741824, "5.50 GB"],
  ])("%d bytes is %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatFileSize", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [0, "0 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.00 GB"],
  ])("%s bytes is %j", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [0, "0:00"],
    [59.9, "0:59"],
    [61, "1:01"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [36061, "10:01:01"],
  ])("%s seconds is %j", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("downloadedAt", () => {
  it("is read as UTC, so the instant does not depend on the machine's zone", () => {
    expect(parseDownloadedAt("2024-01-15 23:30:00")?.toISOString()).toBe(
      "2024-01-15T23:30:00.000Z",
    );
  });

  it("shows a date in the given locale, and an unreadable text as it is", () => {
    expect(formatHistoryDate("2024-01-15 12:00:00", "en-US")).toBe("Jan 15, 2024");
    expect(formatHistoryDate("not a date", "en-US")).toBe("not a date");
  });
});
