import { describe, expect, it } from "vitest";

import type { HistoryItem } from "../../lib/types";
import {
  historySearch,
  pressSelectToggle,
  sizeText,
  toggleOffersDeselect,
  toggleSelected,
  wholeHistory,
} from "./historyRules";

function item(id: string, title: string, uploader: string | null = null): HistoryItem {
  return {
    id,
    title,
    uploader,
    url: "",
    thumbnail: null,
    duration: null,
    format: "720p",
    filePath: "",
    fileSize: null,
    downloadedAt: "",
  };
}

const entries = [
  item("1", "mountain walk", "Trail Channel"),
  item("2", "City Lights", null),
  item("3", "Ocean", "mountain films"),
];

describe("search", () => {
  it.each([
    ["", ["1", "2", "3"]],
    ["MOUNTAIN", ["1", "3"]],
    ["trail", ["1"]],
    ["lights", ["2"]],
    ["null", []],
    ["nothing", []],
  ])("%j shows %j", (search, ids) => {
    expect(historySearch(entries)(search).map((e) => e.id)).toEqual(ids);
  });
});

describe("selection", () => {
  it("keeps the order of selection when toggling", () => {
    expect(toggleSelected(toggleSelected(toggleSelected([], "3"), "1"), "3")).toEqual(["1"]);
    expect(toggleSelected(["2"], "1")).toEqual(["2", "1"]);
  });

  it("compares counts, so a narrowed search offers Select All for the shown entries only", () => {
    const all = ["1", "2", "3"];
    const shown = historySearch(entries)("mountain");
    expect(toggleOffersDeselect(all, shown)).toBe(false);
    expect(pressSelectToggle(all, shown)).toEqual(["1", "3"]);
    expect(toggleOffersDeselect(["1", "3"], shown)).toBe(true);
    expect(pressSelectToggle(["1", "3"], shown)).toEqual([]);
  });

  it("offers Deselect All when nothing is shown and nothing is selected", () => {
    expect(toggleOffersDeselect([], historySearch(entries)("nothing"))).toBe(true);
  });
});

it.each([
  [null, "720p"],
  [0, "720p"],
  [2048, "2.0 KB"],
])("size text of an entry with fileSize %s is %j", (fileSize, text) => {
  expect(sizeText({ ...entries[0], fileSize })).toBe(text);
});

it.each([
  ["nothing removed", { ids: [], all: false }, ["1", "2", "3"]],
  ["deleted meanwhile", { ids: ["2", "9"], all: false }, ["1", "3"]],
  ["cleared meanwhile", { ids: ["1"], all: true }, []],
])("the whole history arriving after its newest entries, %s", (_, removed, kept) => {
  const whole = wholeHistory(entries, { ids: new Set(removed.ids), all: removed.all });
  expect(whole.map((entry) => entry.id)).toEqual(kept);
});
