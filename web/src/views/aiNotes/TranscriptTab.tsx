import { Clock, Search } from "lucide-react";

import { formatTimestamp } from "../../lib/notesExport";
import type { StoredTranscription } from "../../lib/types";
import { ClipButton } from "./ClipButton";
import { filterSegments, segmentClip, segmentClipFromHere, type ClipSpan } from "./notesRules";

export function TranscriptTab({
  transcription,
  search,
  onSearch,
  onClip,
}: {
  transcription: StoredTranscription | null;
  search: string;
  onSearch: (search: string) => void;
  onClip: (span: ClipSpan) => void;
}) {
  if (!transcription) {
    return (
      <p className="py-8 text-center text-sm text-gray-500 dark:text-gray-400">
        Click &quot;Transcribe&quot; to generate a transcript
      </p>
    );
  }
  const { segments } = transcription;
  const shown = filterSegments(segments, search);
  return (
    <div>
      <div className="relative mb-3">
        <Search
          size={16}
          className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-gray-400"
        />
        <input
          className="input-field w-full pl-9"
          placeholder="Search transcript..."
          aria-label="Search transcript..."
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
      </div>
      <div className="max-h-96 overflow-y-auto rounded-lg border border-gray-200 dark:border-gray-800">
        {shown.length === 0 && search !== "" ? (
          <p className="p-4 text-center text-sm text-gray-500 [overflow-wrap:anywhere] dark:text-gray-400">
            No segments match &quot;{search}&quot;
          </p>
        ) : (
          <ul className="divide-y divide-gray-100 dark:divide-gray-800">
            {shown.map(({ segment, index }) => (
              <li
                key={index}
                className="group flex items-start gap-2 px-2 py-1.5 hover:bg-gray-50 dark:hover:bg-gray-900"
              >
                <button
                  type="button"
                  title="Extract clip from here"
                  aria-label="Extract clip from here"
                  onClick={() => onClip(segmentClipFromHere(segments, index))}
                  className="flex shrink-0 items-center gap-1 rounded px-1 py-0.5 font-mono text-xs text-blue-600 hover:bg-blue-50 dark:text-blue-400 dark:hover:bg-blue-950/50"
                >
                  <Clock size={12} />
                  {formatTimestamp(segment.start)}
                </button>
                <p className="min-w-0 flex-1 text-sm text-gray-800 [overflow-wrap:anywhere] dark:text-gray-200">
                  {segment.text}
                </p>
                <ClipButton
                  label="Extract clip"
                  onClick={() => onClip(segmentClip(segments, index))}
                />
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
