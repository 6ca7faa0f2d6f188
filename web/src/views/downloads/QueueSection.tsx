// The download queue: its heading, the parallel-download choice and one row per entry. It alone
// follows the queue, and each row renders again only when its own entry changes.
import { Download, Trash2 } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";

import { secondaryButton } from "../../components/buttons";
import { EmptyState } from "../../components/EmptyState";
import { useDownloadControls, useDownloadQueue } from "./DownloadsProvider";
import { QueueItem } from "./QueueItem";

export const QueueSection = memo(function QueueSection({
  parallel,
  onParallel,
}: {
  parallel: number;
  onParallel: (max: number) => void;
}) {
  const { t } = useTranslation();
  const queue = useDownloadQueue();
  const { doPause, doResume, doRetry, doCancel, clearCompleted } = useDownloadControls();
  const hasFinished = queue.some((e) => e.status === "completed" || e.status === "cancelled");
  const parallelChoices = parallel > 5 ? [1, 2, 3, 4, 5, parallel] : [1, 2, 3, 4, 5];
  return (
    <section className="mt-6">
      <div className="mb-3 flex items-center gap-3">
        <h2 className="font-semibold text-gray-900 dark:text-gray-100">
          {t("downloads.queue")} ({queue.length})
        </h2>
        <label className="ml-auto flex items-center gap-2 text-sm text-gray-600 dark:text-gray-400">
          {t("downloads.concurrency")}
          <select
            className="input-field py-1"
            value={parallel}
            onChange={(e) => onParallel(Number(e.target.value))}
          >
            {parallelChoices.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
        {hasFinished && (
          <button type="button" className={secondaryButton} onClick={clearCompleted}>
            <Trash2 size={14} />
            {t("downloads.clearCompleted")}
          </button>
        )}
      </div>
      {queue.length === 0 ? (
        <EmptyState
          icon={<Download size={48} strokeWidth={1} />}
          title={t("downloads.queueEmpty.title")}
          description={t("downloads.queueEmpty.description")}
        />
      ) : (
        <ul className="flex flex-col gap-2">
          {queue.map((entry) => (
            <QueueItem
              key={entry.id}
              entry={entry}
              onPause={doPause}
              onResume={doResume}
              onRetry={doRetry}
              onCancel={doCancel}
            />
          ))}
        </ul>
      )}
    </section>
  );
});
