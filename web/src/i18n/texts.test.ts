import { describe, expect, it } from "vitest";

import i18n, { textTables, type TextKey } from "./index";

function flatten(table: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(table)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === "string") out.set(path, value);
    else for (const [k, v] of flatten(value as object, path)) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
const english = flatten(textTables.en);

describe.each(["zh-CN", "zh-TW"] as const)("%s table", (language) => {
  const table = flatten(textTables[language]);

  it("has exactly the English keys", () => {
    expect([...table.keys()].sort()).toEqual([...english.keys()].sort());
  });

  it("keeps every placeholder and translates the texts", () => {
    for (const [key, text] of english) {
      expect(placeholders(table.get(key) ?? ""), key).toEqual(placeholders(text));
    }
    expect(table.get("downloads.fetch")).not.toBe(english.get("downloads.fetch"));
  });

  it("ends the address placeholder with three dots", () => {
    expect(table.get("downloads.urlPlaceholder")).toMatch(/\.\.\.$/);
  });
});

describe("lookup", () => {
  it("has the full inventory of keys", () => {
    expect(english.size).toBe(113);
  });

  it("fills placeholders as given, without escaping, the same for every count", () => {
    expect(i18n.t("history.deleteSelected", { count: 3 })).toBe("Delete Selected (3)");
    expect(i18n.t("downloads.playlistDetected", { count: 1 })).toBe("Playlist detected: 1 videos");
    expect(i18n.t("downloads.playlistDetected", { count: 2, lng: "zh-CN" })).toBe(
      "检测到播放列表：2 个视频",
    );
    expect(i18n.t("aiNotes.transcribeFailed", { error: "<b>&</b>" })).toBe(
      "Transcription failed: <b>&</b>",
    );
  });

  it("falls back to English, then to the key itself", () => {
    i18n.addResource("en", "translation", "common.onlyInEnglish", "English only");
    // @ts-expect-error: added at run time above, so the typed table does not know it
    expect(i18n.t("common.onlyInEnglish", { lng: "zh-TW" })).toBe("English only");
    // @ts-expect-error: in no table
    expect(i18n.t("common.nowhere", { lng: "zh-TW" })).toBe("common.nowhere");
  });

  // The type check is the guard here: if the lookup ever accepts any text again, these
  // expectations of an error go unused and the page's build fails.
  it("is refused by the type check for a key the English table lacks", () => {
    const t = i18n.getFixedT("zh-TW"); // typed as the views' `t`
    // @ts-expect-error: no such key in its group
    expect(t("downloads.noSuchKey")).toBe("downloads.noSuchKey");
    // @ts-expect-error: a key without its group
    expect(t("clearCompleted")).toBe("clearCompleted");
    const groups: TextKey[] = [
      // @ts-expect-error: a group holds texts and is not one
      "downloads.status",
    ];
    expect(groups).toHaveLength(1);
  });

  it("shows the merging status as Processing", () => {
    expect(i18n.t("downloads.status.merging")).toBe("Processing");
  });
});
