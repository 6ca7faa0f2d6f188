import { Download, Folder, Link } from "lucide-react";
import { useCallback, useEffect, useState, type DragEvent, type FormEvent } from "react";
import { useTranslation } from "react-i18next";

import { primaryButton, secondaryButton } from "../../components/buttons";
import { useClipboardUrl } from "../../hooks/useClipboardUrl";
import { usePlatform } from "../../hooks/usePlatform";
import { acceptedAddress, pasteHint, shortFolder } from "../../lib/addresses";
import { getSettings, setConcurrency } from "../../lib/commands";
import { useDownloadControls } from "./DownloadsProvider";
import { FormatPicker } from "./FormatPicker";
import { MetadataCard } from "./MetadataCard";
import { PlaylistPanel } from "./PlaylistPanel";
import { QueueSection } from "./QueueSection";
import { downloadTargets } from "./queue";

export function DownloadsPage() {
  const { t } = useTranslation();
  const { modKey } = usePlatform();
  const downloads = useDownloadControls();
  const { metadata, isFetching, fetchError, saveFolder, doFetch } = downloads;

  const [address, setAddress] = useState("");
  const [defaultFormat, setDefaultFormat] = useState("best");
  const [format, setFormat] = useState("best");
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [parallel, setParallel] = useState(3);
  const [dragging, setDragging] = useState(false);

  useEffect(() => {
    getSettings()
      .then((settings) => {
        setDefaultFormat(settings.defaultFormat);
        setFormat(settings.defaultFormat);
        setParallel(settings.concurrency);
      })
      // The page keeps its initial format and parallel-download choices.
      .catch(() => {});
  }, []);

  useClipboardUrl((url) => setAddress((current) => (current === "" ? url : current)));

  const trimmed = address.trim();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (isFetching || !trimmed) return;
    void doFetch(trimmed);
  };

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    const url = acceptedAddress(event.dataTransfer.getData("text/plain"));
    if (!url) return;
    setAddress(url);
    void doFetch(url);
  };

  const startDownloads = () => {
    if (!metadata) return;
    for (const url of downloadTargets(metadata, selection)) void downloads.doDownload(url, format);
    downloads.clearMetadata();
    setAddress("");
    setFormat(defaultFormat);
    setSelection(new Set());
  };

  const chooseParallel = useCallback((max: number) => {
    setParallel(max);
    // The choice stays shown; the core keeps its previous limit, which the next visit shows.
    setConcurrency(max).catch(() => {});
  }, []);

  const playlistItems = metadata?.isPlaylist ? (metadata.playlistItems ?? []) : [];

  return (
    <div className="h-full overflow-y-auto px-6 pb-8">
      <form
        onSubmit={submit}
        onDragOver={(e) => {
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={(e) => {
          // Moving between the box's own children is not leaving it.
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDragging(false);
        }}
        onDrop={onDrop}
        className="relative"
      >
        <div
          className={`flex items-center gap-2 rounded-xl border bg-white p-2 dark:bg-gray-900 ${
            dragging
              ? "border-blue-500 ring-2 ring-blue-500/40"
              : "border-gray-300 focus-within:ring-2 focus-within:ring-blue-500/40 dark:border-gray-700"
          }`}
        >
          <Link size={18} className="ml-2 shrink-0 text-gray-400" />
          <input
            className="min-w-0 flex-1 bg-transparent px-2 py-2 text-sm text-gray-900 outline-none placeholder:text-gray-400 dark:text-gray-100 dark:placeholder:text-gray-500"
            placeholder={t("downloads.urlPlaceholder")}
            value={address}
            onChange={(e) => setAddress(e.target.value)}
            aria-label={t("downloads.urlPlaceholder")}
          />
          <button type="submit" className={primaryButton} disabled={isFetching || !trimmed}>
            {isFetching ? t("downloads.fetching") : t("downloads.fetch")}
          </button>
        </div>
        {dragging && (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center rounded-xl bg-blue-50/90 text-sm font-medium text-blue-700 dark:bg-blue-950/90 dark:text-blue-300">
            {t("downloads.dragDrop")}
          </div>
        )}
        <p className="mt-1.5 pl-2 text-xs text-gray-400 dark:text-gray-500">
          {modKey}+V {pasteHint(t("downloads.urlPlaceholder"))}
        </p>
      </form>

      <div className="mt-3 flex items-center gap-3 text-sm">
        <button
          type="button"
          className={secondaryButton}
          onClick={() => void downloads.doPickFolder()}
        >
          <Folder size={16} />
          Save to...
        </button>
        <span className="truncate text-gray-500 dark:text-gray-400" title={saveFolder ?? undefined}>
          {saveFolder ? shortFolder(saveFolder) : "~/Downloads"}
        </span>
      </div>

      {fetchError && (
        <div
          role="alert"
          className="mt-4 rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700 [overflow-wrap:anywhere] dark:border-red-900 dark:bg-red-950/50 dark:text-red-300"
        >
          {fetchError}
        </div>
      )}

      {metadata && (
        <section className="mt-4 flex flex-col gap-4 rounded-xl border border-gray-200 bg-white p-4 dark:border-gray-800 dark:bg-gray-900">
          <MetadataCard metadata={metadata} onClose={downloads.clearMetadata} />
          {playlistItems.length > 0 && (
            <PlaylistPanel items={playlistItems} selection={selection} onChange={setSelection} />
          )}
          <div className="flex items-start gap-4">
            <FormatPicker value={format} metadata={metadata} onChange={setFormat} />
            <button
              type="button"
              className={primaryButton}
              onClick={startDownloads}
              data-testid="download-button"
            >
              <Download size={16} />
              {t("downloads.download")}
            </button>
          </div>
        </section>
      )}

      <QueueSection parallel={parallel} onParallel={chooseParallel} />
    </div>
  );
}
