import { useId } from "react";
import { useTranslation } from "react-i18next";

import type { TranscriptionProgress } from "../../lib/transcriptionJob";
import { progressBarWidth, progressPercentText, progressText } from "./notesRules";

export function ProgressBlock({
  report,
  model,
}: {
  report: TranscriptionProgress | null;
  model: string;
}) {
  const { t } = useTranslation();
  const textId = useId();
  const text = progressText(report, model);
  const percent = progressPercentText(report);
  const width = progressBarWidth(report);
  return (
    <div
      role="status"
      aria-live="polite"
      className="mt-4 rounded-lg border border-blue-200 bg-blue-50 p-3 dark:border-blue-900 dark:bg-blue-950/40"
    >
      <div className="flex items-center justify-between gap-3 text-sm text-blue-800 dark:text-blue-200">
        <span id={textId} className="min-w-0 [overflow-wrap:anywhere]">
          {t(text.key, text.params)}
        </span>
        {percent !== null && <span className="shrink-0 font-mono text-xs">{percent}</span>}
      </div>
      <div
        role="progressbar"
        aria-labelledby={textId}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={width ?? undefined}
        className="mt-2 h-1.5 w-full overflow-hidden rounded-full bg-blue-100 dark:bg-blue-900/60"
      >
        {width === null ? (
          <div className="h-full w-1/3 animate-pulse rounded-full bg-blue-500" />
        ) : (
          // No width transition: a job can end within one, and the bar must stand where its
          // percentage says, full at 100 %, before the block goes.
          <div className="h-full rounded-full bg-blue-500" style={{ width: `${width}%` }} />
        )}
      </div>
    </div>
  );
}
