// A small Markdown reader for the open-source notices: headings, paragraphs, lists, quotes, code
// blocks and rules, with bold and code spans inside text. Nothing becomes a link or markup; the
// page renders the typed blocks itself.

export type Span =
  | { type: "text"; text: string }
  | { type: "strong"; text: string }
  | { type: "code"; text: string };

export type Block =
  | { type: "heading"; level: 1 | 2 | 3 | 4 | 5 | 6; text: string }
  | { type: "paragraph"; spans: Span[] }
  | { type: "list"; items: Span[][] }
  | { type: "quote"; spans: Span[] }
  | { type: "code"; code: string }
  | { type: "rule" };

const FENCE = "```";
const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^(-{3,}|\*{3,})$/;
const DASH_RULE = /^-{3,}$/;
const LIST_ITEM = /^[-*]\s/;
const INDENTED = /^\s{2,}/;

/** Bold ("**x**") and code ("`x`") spans, left to right; everything else stays text. */
export function parseInline(text: string): Span[] {
  const spans: Span[] = [];
  const pattern = /\*\*([^*]+)\*\*|`([^`]+)`/g;
  let plainFrom = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > plainFrom) {
      spans.push({ type: "text", text: text.slice(plainFrom, match.index) });
    }
    spans.push(
      match[1] !== undefined
        ? { type: "strong", text: match[1] }
        : { type: "code", text: match[2] },
    );
    plainFrom = match.index + match[0].length;
  }
  if (plainFrom < text.length) spans.push({ type: "text", text: text.slice(plainFrom) });
  return spans;
}

function startsOtherBlock(trimmed: string): boolean {
  return (
    HEADING.test(trimmed) ||
    trimmed.startsWith(FENCE) ||
    LIST_ITEM.test(trimmed) ||
    trimmed.startsWith(">") ||
    DASH_RULE.test(trimmed)
  );
}

export function parseMarkdown(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;

  while (i < lines.length) {
    const line = lines[i].trim();

    if (line === "") {
      i += 1;
      continue;
    }

    if (line.startsWith(FENCE)) {
      i += 1;
      const taken: string[] = [];
      while (i < lines.length && !lines[i].trim().startsWith(FENCE)) {
        taken.push(lines[i]);
        i += 1;
      }
      i += 1; // the closing fence, when there is one
      blocks.push({ type: "code", code: taken.join("\n") });
      continue;
    }

    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length as 1 | 2 | 3 | 4 | 5 | 6;
      blocks.push({ type: "heading", level, text: heading[2].trim() });
      i += 1;
      continue;
    }

    if (RULE.test(line)) {
      blocks.push({ type: "rule" });
      i += 1;
      continue;
    }

    if (LIST_ITEM.test(line)) {
      const items: string[] = [];
      while (i < lines.length && lines[i].trim() !== "") {
        const raw = lines[i];
        const trimmed = raw.trim();
        if (LIST_ITEM.test(trimmed) && !INDENTED.test(raw)) {
          items.push(trimmed.slice(2).trim());
        } else if (items.length > 0) {
          const continuation = trimmed.replace(/^[-*]\s/, "").trim();
          items[items.length - 1] = `${items[items.length - 1]} ${continuation}`;
        }
        i += 1;
      }
      blocks.push({ type: "list", items: items.map(parseInline) });
      continue;
    }

    if (line.startsWith(">")) {
      const parts: string[] = [];
      while (i < lines.length && lines[i].trim().startsWith(">")) {
        parts.push(lines[i].trim().slice(1).replace(/^\s/, ""));
        i += 1;
      }
      blocks.push({ type: "quote", spans: parseInline(parts.join(" ")) });
      continue;
    }

    const parts = [line];
    i += 1;
    while (i < lines.length) {
      const trimmed = lines[i].trim();
      if (trimmed === "" || startsOtherBlock(trimmed)) break;
      parts.push(trimmed);
      i += 1;
    }
    blocks.push({ type: "paragraph", spans: parseInline(parts.join(" ")) });
  }

  return blocks;
}
