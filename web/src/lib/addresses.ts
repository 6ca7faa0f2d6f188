// Texts that the page takes as a web address (clipboard, drops) and how it shows folders.

/** The trimmed text when it starts with http:// or https:// (any case) and has more after it. */
export function acceptedAddress(text: string | null | undefined): string | null {
  if (!text) return null;
  const trimmed = text.trim();
  return /^https?:\/\/./i.test(trimmed) ? trimmed : null;
}

/** Long folders keep their last 37 characters, which name where the files actually go. */
export function shortFolder(folder: string): string {
  const chars = Array.from(folder);
  return chars.length > 40 ? `...${chars.slice(-37).join("")}` : folder;
}

/** The paste hint repeats the placeholder up to its first "...". */
export function pasteHint(placeholder: string): string {
  const end = placeholder.indexOf("...");
  return end === -1 ? placeholder : placeholder.slice(0, end);
}
