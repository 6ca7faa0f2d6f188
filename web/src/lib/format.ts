// Number and date texts shared by the views.

const KiB = 1024;
const MiB = 1024 * 1024;
const GiB = 1024 * 1024 * 1024;

/** Transfer amounts in the queue and sizes in the history. */
export function formatBytes(bytes: number): string {
  if (bytes < KiB) return `${bytes} B`;
  if (bytes < MiB) return `${(bytes / KiB).toFixed(1)} KB`;
  if (bytes < GiB) return `${(bytes / MiB).toFixed(1)} MB`;
  return `${(bytes / GiB).toFixed(2)} GB`;
}

/** Format sizes and size estimates; a format without a known size has no text. */
export function formatFileSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return "";
  if (bytes < MiB) return `${(bytes / KiB).toFixed(0)} KB`;
  if (bytes < GiB) return `${(bytes / MiB).toFixed(1)} MB`;
  return `${(bytes / GiB).toFixed(2)} GB`;
}

/** 1:02:03 with hours, 2:03 without; whole seconds, rounded down. */
export function formatDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "";
  const total = Math.floor(Math.max(0, seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

const DATABASE_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/;

/**
 * The database writes completion times in UTC without a zone mark ("2024-01-15 23:30:00");
 * read as local time they would land on the wrong day near midnight.
 */
export function parseDownloadedAt(text: string): Date | null {
  const parts = DATABASE_TIME.exec(text.trim());
  if (parts) {
    const [y, mo, d, h, mi, s] = parts.slice(1).map(Number);
    return new Date(Date.UTC(y, mo - 1, d, h, mi, s));
  }
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A date in the web view's own locale (not the interface language): "Jan 15, 2024". */
export function formatHistoryDate(text: string, locale?: string): string {
  const date = parseDownloadedAt(text);
  if (!date) return text;
  return date.toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric" });
}
