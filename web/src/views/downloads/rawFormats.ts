// The rows of the raw-format list and which of them the current choice marks. A choice is a
// yt-dlp format string: a preset ("best", a height filter, an audio preset) or the value of one
// raw row. A video-only stream is offered merged with the best audio, so its row's value is
// "<id>+bestaudio" rather than the bare id.
import { formatOptionLabel, groupFormats } from "../../lib/formatChoice";
import type { VideoFormat } from "../../lib/types";

export interface RawRow {
  value: string;
  label: string;
}

export interface RawGroup {
  label: string;
  rows: RawRow[];
}

/** What `chosenRawRow` answers when no raw row is chosen. */
export const noRawRow = "";

/** The raw formats in the list's groups and order; a group with no formats is left out. */
export function rawFormatGroups(formats: VideoFormat[]): RawGroup[] {
  const groups = groupFormats(formats);
  const row = (f: VideoFormat, value = f.formatId): RawRow => ({
    value,
    label: formatOptionLabel(f),
  });
  return [
    { label: "Video + Audio", rows: groups.videoAudio.map((f) => row(f)) },
    {
      label: "Video Only (auto-merge audio)",
      rows: groups.videoOnly.map((f) => row(f, `${f.formatId}+bestaudio`)),
    },
    { label: "Audio Only", rows: groups.audioOnly.map((f) => row(f)) },
  ].filter((group) => group.rows.length > 0);
}

/**
 * The row the list shows as chosen: the choice itself when it is one of the rows, otherwise none,
 * so a preset never shows as the first raw format.
 */
export function chosenRawRow(choice: string, groups: RawGroup[]): string {
  const isRow = groups.some((group) => group.rows.some((row) => row.value === choice));
  return isRow ? choice : noRawRow;
}
