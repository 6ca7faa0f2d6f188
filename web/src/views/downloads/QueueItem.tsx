import { Clock, Pause, Play, RotateCcw, X } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";

import { IconButton } from "../../components/IconButton";
import { Thumbnail } from "../../components/Thumbnail";
import { formatDuration } from "../../lib/format";
import type { DownloadStatus } from "../../lib/types";
import { ProgressBar } from "./ProgressBar";
import type { QueueEntry } from "./queue";

const badgeColour: Record<DownloadStatus, string> = {
  queued: "bg-gray-100 text-gray-600 dark:bg-gray-800 dark:text-gray-300",
  downloading: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300",
  merging: "bg-purple-100 text-purple-700 dark:bg-purple-900/40 dark:text-purple-300",
  paused: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-300",
  failed: "bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300",
  completed: "bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-300",
  cancelled: "bg-gray-100 text-gray-400 dark:bg-gray-800 dark:text-gray-500",
};

/** Which controls and whether the bar show, by status. */
const controls: Record<
  DownloadStatus,
  { pause: boolean; resume: boolean; retry: boolean; cancel: boolean; bar: boolean }
> = {
  queued: { pause: true, resume: false, retry: false, cancel: true, bar: false },
  downloading: { pause: true, resume: false, retry: false, cancel: true, bar: true },
  merging: { pause: false, resume: false, retry: false, cancel: true, bar: true },
  paused: { pause: false, resume: true, retry: false, cancel: true, bar: true },
  failed: { pause: false, resume: false, retry: true, cancel: true, bar: false },
  completed: { pause: false, resume: false, retry: false, cancel: false, bar: false },
  cancelled: { pause: false, resume: false, retry: false, cancel: false, bar: false },
};

/** Memoised: with stable handlers, a download's events render its own row and no other. */
export const QueueItem = memo(function QueueItem({
  entry,
  onPause,
  onResume,
  onRetry,
  onCancel,
}: {
  entry: QueueEntry;
  onPause: (id: string) => void;
  onResume: (id: string) => void;
  onRetry: (id: string) => void;
  onCancel: (id: string) => void;
}) {
  const { t } = useTranslation();
  const show = controls[entry.status];
  return (
    <li
      data-testid="queue-item"
      data-status={entry.status}
      className="rounded-xl border border-gray-200 bg-white p-3 dark:border-gray-800 dark:bg-gray-900"
    >
      <div className="flex items-center gap-3">
        {/* A row without a thumbnail shows none, so one that fails to load leaves nothing. */}
        <Thumbnail
          src={entry.thumbnail}
          alt=""
          className="h-9 w-14 shrink-0 rounded object-cover"
          fallback={null}
        />
        <div className="min-w-0 flex-1">
          <p
            className={`truncate text-sm font-medium ${entry.status === "cancelled" ? "text-gray-400 dark:text-gray-500" : "text-gray-900 dark:text-gray-100"}`}
          >
            {entry.title}
          </p>
          <div className="mt-0.5 flex items-center gap-2 text-xs text-gray-500 dark:text-gray-400">
            <span className={`rounded px-1.5 py-0.5 font-medium ${badgeColour[entry.status]}`}>
              {t(`downloads.status.${entry.status}`)}
            </span>
            <span>{entry.format}</span>
            {entry.duration !== null && (
              <span className="flex items-center gap-1">
                <Clock size={12} />
                {formatDuration(entry.duration)}
              </span>
            )}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-1">
          {show.pause && (
            <IconButton label={t("downloads.pause")} onClick={() => onPause(entry.id)}>
              <Pause size={16} />
            </IconButton>
          )}
          {show.resume && (
            <IconButton label={t("downloads.resume")} onClick={() => onResume(entry.id)}>
              <Play size={16} />
            </IconButton>
          )}
          {show.retry && (
            <IconButton label={t("downloads.retry")} onClick={() => onRetry(entry.id)}>
              <RotateCcw size={16} />
            </IconButton>
          )}
          {show.cancel && (
            <IconButton label={t("downloads.cancel")} onClick={() => onCancel(entry.id)}>
              <X size={16} />
            </IconButton>
          )}
        </div>
      </div>
      {show.bar && <ProgressBar progress={entry.progress} status={entry.status} />}
      {entry.status === "failed" && entry.error && (
        <p className="mt-2 text-xs text-red-600 [overflow-wrap:anywhere] dark:text-red-400">
          {entry.error}
        </p>
      )}
    </li>
  );
});
