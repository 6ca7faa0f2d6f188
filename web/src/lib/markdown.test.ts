import { describe, expect, it } from "vitest";

import { parseInline, parseMarkdown, type Block } from "./markdown";

const text = (value: string) => ({ type: "text", text: value }) as const;

describe("blocks", () => {
  it.each<[string, string, Block[]]>([
    [
      "CRLF and lone CR end lines like LF",
      "# Title\r\nfirst\rsecond\r\n\r\n---",
      [
        { type: "heading", level: 1, text: "Title" },
        { type: "paragraph", spans: [text("first second")] },
        { type: "rule" },
      ],
    ],
    [
      "heading levels by the number of hashes; seven or none before a space make text",
      "# One\n## FFmpeg 9.0.2\n###### Six  \n####### Seven\n\n#NoSpace",
      [
        { type: "heading", level: 1, text: "One" },
        { type: "heading", level: 2, text: "FFmpeg 9.0.2" },
        { type: "heading", level: 6, text: "Six" },
        { type: "paragraph", spans: [text("####### Seven")] },
        { type: "paragraph", spans: [text("#NoSpace")] },
      ],
    ],
    [
      "rules of dashes or asterisks; a short or mixed run is text",
      "***\n-----\n\n--\n\n-*-",
      [
        { type: "rule" },
        { type: "rule" },
        { type: "paragraph", spans: [text("--")] },
        { type: "paragraph", spans: [text("-*-")] },
      ],
    ],
    [
      "a paragraph runs until a dash rule, heading, fence, list item or quote",
      "one\n  two  \n---\nthree\n# H\nfour\n> said\nfive\n```\nx\n```\nsix\n- item",
      [
        { type: "paragraph", spans: [text("one two")] },
        { type: "rule" },
        { type: "paragraph", spans: [text("three")] },
        { type: "heading", level: 1, text: "H" },
        { type: "paragraph", spans: [text("four")] },
        { type: "quote", spans: [text("said")] },
        { type: "paragraph", spans: [text("five")] },
        { type: "code", code: "x" },
        { type: "paragraph", spans: [text("six")] },
        { type: "list", items: [[text("item")]] },
      ],
    ],
    [
      "an asterisk run does not end a paragraph",
      "words\n***",
      [{ type: "paragraph", spans: [text("words ***")] }],
    ],
    [
      "quote lines lose the marker and one space and join with spaces",
      "> first\n>second\n>   indented\nafter",
      [
        { type: "quote", spans: [text("first second   indented")] },
        { type: "paragraph", spans: [text("after")] },
      ],
    ],
  ])("%s", (_, source, blocks) => {
    expect(parseMarkdown(source)).toEqual(blocks);
  });
});

describe("code fences", () => {
  it("keeps the lines between the fences untrimmed, blank lines included", () => {
    const source = "```text\n  Copyright (c) 2024\n\n\tPermission is hereby granted  \n```\nafter";
    expect(parseMarkdown(source)).toEqual([
      { type: "code", code: "  Copyright (c) 2024\n\n\tPermission is hereby granted  " },
      { type: "paragraph", spans: [text("after")] },
    ]);
  });

  it("closes on an indented fence and runs to the end when unclosed", () => {
    expect(parseMarkdown("```\na\n   ```\nb")).toEqual([
      { type: "code", code: "a" },
      { type: "paragraph", spans: [text("b")] },
    ]);
    expect(parseMarkdown("```\n# not a heading\n- nor a list")).toEqual([
      { type: "code", code: "# not a heading\n- nor a list" },
    ]);
  });
});

describe("lists", () => {
  it.each<[string, string, string[]]>([
    ["a two-space indented marker joins the item", "- a\n  - b", ["a b"]],
    ["a one-space indented marker starts an item", "- a\n - b", ["a", "b"]],
    [
      "plain continuation lines join",
      "- first\n  wraps here\n* second",
      ["first wraps here", "second"],
    ],
    ["a continuation before any item is dropped", "  - lost\n- kept", ["kept"]],
    ["any non-empty line is taken, headings included", "- a\n# b", ["a # b"]],
  ])("%s", (_, source, items) => {
    const [block, ...rest] = parseMarkdown(source);
    expect(rest).toEqual([]);
    expect(block.type).toBe("list");
    if (block.type !== "list") return;
    expect(block.items.map((spans) => spans.map((span) => span.text).join(""))).toEqual(items);
  });

  it("ends at an empty line", () => {
    expect(parseMarkdown("- a\n\nafter").map((block) => block.type)).toEqual(["list", "paragraph"]);
  });
});

describe("inline spans", () => {
  it.each<[string, ReturnType<typeof parseInline>]>([
    [
      "Use **bold** and `code` here",
      [
        text("Use "),
        { type: "strong", text: "bold" },
        text(" and "),
        { type: "code", text: "code" },
        text(" here"),
      ],
    ],
    [
      "See https://ffmpeg.org and [site](https://example.test)",
      [text("See https://ffmpeg.org and [site](https://example.test)")],
    ],
    ["**** and `` stay text", [text("**** and `` stay text")]],
    ["**a*b** is not bold", [text("**a*b** is not bold")]],
    ["`a **b** c`", [{ type: "code", text: "a **b** c" }]],
    ["", []],
  ])("%j", (source, spans) => {
    expect(parseInline(source)).toEqual(spans);
  });

  it("applies inside paragraphs, list items and quotes but not headings", () => {
    const strong = { type: "strong", text: "x" };
    expect(parseMarkdown("## **x**\n\n**x**\n\n- **x**\n\n> **x**")).toEqual([
      { type: "heading", level: 2, text: "**x**" },
      { type: "paragraph", spans: [strong] },
      { type: "list", items: [[strong]] },
      { type: "quote", spans: [strong] },
    ]);
  });
});
