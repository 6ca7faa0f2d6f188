import { formatBytes } from "../../lib/format";
import type { DownloadStatus } from "../../lib/types";
import type { DownloadProgress } from "./queue";

export function ProgressBar({
  progress,
  status,
}: {
  progress: DownloadProgress;
  status: DownloadStatus;
}) {
  const percent = Math.min(100, Math.max(0, progress.percent));
  const { downloadedBytes, totalBytes } = progress;
  let amount = "";
  if (downloadedBytes > 0) {
    amount = totalBytes
      ? `${formatBytes(downloadedBytes)} / ${formatBytes(totalBytes)}`
      : formatBytes(downloadedBytes);
  }
  return (
    <div className="mt-2">
      <div className="h-2 w-full overflow-hidden rounded-full bg-gray-200 dark:bg-gray-700">
        {/* Moved, not resized: the animation runs on the compositor, with no layout, and a
            progress event that leaves the percent as it was writes no new style at all. */}
        <div
          className={`h-full w-full rounded-full transition-transform duration-300 ${status === "paused" ? "bg-yellow-500" : "bg-blue-500"}`}
          style={{ transform: `translateX(${percent - 100}%)` }}
          role="progressbar"
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        />
      </div>
      <div className="mt-1 flex justify-between text-xs text-gray-500 dark:text-gray-400">
        <span>
          <span className="font-bold text-gray-700 dark:text-gray-200">{percent.toFixed(1)}%</span>
          {amount && <span className="ml-2">{amount}</span>}
        </span>
        <span className="flex gap-3">
          {progress.speed && <span>{progress.speed}</span>}
          {progress.eta && <span>ETA {progress.eta}</span>}
        </span>
      </div>
    </div>
  );
}
