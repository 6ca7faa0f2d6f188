import { Clock, User, X } from "lucide-react";
import { useTranslation } from "react-i18next";

import { Thumbnail } from "../../components/Thumbnail";
import { formatDuration } from "../../lib/format";
import type { VideoMetadata } from "../../lib/types";

export function MetadataCard({
  metadata,
  onClose,
}: {
  metadata: VideoMetadata;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const hasDuration = typeof metadata.duration === "number";
  return (
    <div data-testid="metadata-card" className="flex gap-4">
      <div className="relative h-28 w-48 shrink-0 overflow-hidden rounded-lg">
        <Thumbnail
          src={metadata.thumbnail}
          alt={metadata.title}
          className="h-full w-full object-cover"
          fallback={
            <div className="flex h-full w-full items-center justify-center bg-gray-200 text-xs text-gray-500 dark:bg-gray-800 dark:text-gray-400">
              No thumbnail
            </div>
          }
        />
        {hasDuration && (
          <span className="absolute bottom-1 right-1 rounded bg-black/75 px-1.5 py-0.5 text-xs text-white">
            {formatDuration(metadata.duration)}
          </span>
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-start gap-2">
          <h2 className="line-clamp-2 flex-1 font-semibold [overflow-wrap:anywhere] text-gray-900 dark:text-gray-100">
            {metadata.title}
          </h2>
          <button
            type="button"
            title={t("common.close")}
            aria-label={t("common.close")}
            onClick={onClose}
            className="rounded-md p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-700 dark:hover:bg-gray-800 dark:hover:text-gray-200"
          >
            <X size={16} />
          </button>
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-3 text-sm text-gray-500 [overflow-wrap:anywhere] dark:text-gray-400">
          {metadata.uploader && (
            <span className="flex min-w-0 items-center gap-1">
              <User size={14} className="shrink-0" />
              <span className="min-w-0">{metadata.uploader}</span>
            </span>
          )}
          {hasDuration && (
            <span className="flex items-center gap-1">
              <Clock size={14} />
              {formatDuration(metadata.duration)}
            </span>
          )}
        </div>
        {metadata.isPlaylist && metadata.playlistTitle && (
          <p className="mt-1 text-sm text-gray-500 [overflow-wrap:anywhere] dark:text-gray-400">
            Playlist: {metadata.playlistTitle}
          </p>
        )}
      </div>
    </div>
  );
}
