import { describe, expect, it } from "vitest";

import { acceptedAddress, pasteHint, shortFolder } from "./addresses";

describe("acceptedAddress", () => {
  it.each([
    ["https://example.com/v", "https://example.com/v"],
    ["HTTPS://EXAMPLE.COM/V", "HTTPS://EXAMPLE.COM/V"],
    ["  http://a.b/c \n", "http://a.b/c"],
    ["https://a.b/c and more words", "https://a.b/c and more words"],
    ["https://", null],
    ["ftp://example.com/file", null],
    ["just some words", null],
    ["", null],
    [null, null],
  ])("%j gives %j", (text, accepted) => {
    expect(acceptedAddress(text)).toBe(accepted);
  });
});

describe("shortFolder", () => {
  it.each([
    ["/".padEnd(40, "a"), "/".padEnd(40, "a")],
    ["/".padEnd(40, "a") + "b", "..." + "a".repeat(36) + "b"],
    ["/短".padEnd(41, "文"), "..." + "文".repeat(37)],
  ])("%j is shown as %j", (folder, shown) => {
    expect(shortFolder(folder)).toBe(shown);
  });
});

it("takes the paste hint up to the first three dots", () => {
  expect(pasteHint("Paste a video URL or drag it here...")).toBe(
    "Paste a video URL or drag it here",
  );
  expect(pasteHint("粘贴视频链接或拖拽到此处...")).toBe("粘贴视频链接或拖拽到此处");
});
