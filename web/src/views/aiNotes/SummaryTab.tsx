import { Tag } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { formatTimestamp } from "../../lib/notesExport";
import type { StoredSummary } from "../../lib/types";
import { ClipButton } from "./ClipButton";
import { chapterClip, type ClipSpan } from "./notesRules";

function Section({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <section className="mb-5">
      <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-gray-500 dark:text-gray-400">
        {heading}
      </h3>
      {children}
    </section>
  );
}

export function SummaryTab({
  summary,
  hasTranscription,
  onClip,
}: {
  summary: StoredSummary | null;
  hasTranscription: boolean;
  onClip: (span: ClipSpan) => void;
}) {
  const { t } = useTranslation();
  if (!summary) {
    return (
      <p className="py-8 text-center text-sm text-gray-500 dark:text-gray-400">
        {hasTranscription
          ? 'Click "Generate Summary" to create AI notes'
          : "Transcribe the video first, then generate a summary"}
      </p>
    );
  }
  const { tldr, tags, keyPoints, chapters, actionItems } = summary;
  // One column as wide as the longest time, so every chapter title starts at the same place.
  const stampChars = Math.max(0, ...chapters.map((c) => formatTimestamp(c.timestamp).length));
  return (
    <div className="text-sm text-gray-800 [overflow-wrap:anywhere] dark:text-gray-200">
      <Section heading={t("aiNotes.tldr")}>
        <p className="whitespace-pre-line">{tldr}</p>
      </Section>
      {tags.length > 0 && (
        <ul className="mb-5 flex flex-wrap gap-1.5">
          {tags.map((tag, i) => (
            <li
              key={i}
              className="flex min-w-0 items-center gap-1 rounded-full bg-blue-100 px-2.5 py-0.5 text-xs text-blue-700 dark:bg-blue-900/40 dark:text-blue-300"
            >
              <Tag size={11} className="shrink-0" />
              <span className="min-w-0">{tag}</span>
            </li>
          ))}
        </ul>
      )}
      {keyPoints.length > 0 && (
        <Section heading={t("aiNotes.keyPoints")}>
          <ul className="list-disc space-y-1 pl-5">
            {keyPoints.map((point, i) => (
              <li key={i}>{point}</li>
            ))}
          </ul>
        </Section>
      )}
      {chapters.length > 0 && (
        <Section heading={t("aiNotes.chapters")}>
          <ul className="space-y-1">
            {chapters.map((chapter, i) => (
              <li
                key={i}
                className="group flex items-start gap-3 rounded-lg px-2 py-1.5 hover:bg-gray-50 dark:hover:bg-gray-900"
              >
                <span
                  className="shrink-0 pt-px text-right font-mono text-xs text-blue-600 dark:text-blue-400"
                  style={{ width: `${stampChars}ch` }}
                >
                  {formatTimestamp(chapter.timestamp)}
                </span>
                <div className="min-w-0 flex-1">
                  <p className="font-medium">{chapter.title}</p>
                  <p className="text-xs text-gray-500 dark:text-gray-400">{chapter.summary}</p>
                </div>
                <ClipButton
                  label="Extract clip for this chapter"
                  onClick={() => onClip(chapterClip(chapters, i))}
                />
              </li>
            ))}
          </ul>
        </Section>
      )}
      {actionItems.length > 0 && (
        <Section heading={t("aiNotes.actionItems")}>
          <ul className="space-y-1">
            {actionItems.map((item, i) => (
              <li key={i}>
                <label className="flex items-start gap-2">
                  <input type="checkbox" readOnly className="mt-1 shrink-0" />
                  <span className="min-w-0">{item}</span>
                </label>
              </li>
            ))}
          </ul>
        </Section>
      )}
    </div>
  );
}
