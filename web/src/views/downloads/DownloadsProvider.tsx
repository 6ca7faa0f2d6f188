// Holds the download queue, the fetched metadata and the chosen folder above all routes, so they
// survive a change of view; listens to the download events for the life of the page.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  useState,
  type ReactNode,
} from "react";

import { errorMessage, listenEvent, type Unlisten } from "../../lib/bridge";
import {
  cancelDownload,
  fetchMetadata,
  pauseDownload,
  pickOutputFolder,
  resumeDownload,
  retryDownload,
  startDownload,
} from "../../lib/commands";
import type { DownloadStatus, VideoMetadata } from "../../lib/types";
import {
  downloadRequest,
  newQueueEntry,
  queueReducer,
  type DownloadEvent,
  type QueueEntry,
} from "./queue";

export interface DownloadsValue {
  queue: QueueEntry[];
  metadata: VideoMetadata | null;
  isFetching: boolean;
  fetchError: string | null;
  saveFolder: string | null;
  doFetch: (url: string) => Promise<void>;
  doDownload: (url: string, format: string) => Promise<void>;
  doPause: (id: string) => Promise<void>;
  doResume: (id: string) => Promise<void>;
  doCancel: (id: string) => Promise<void>;
  doRetry: (id: string) => Promise<void>;
  clearCompleted: () => void;
  clearMetadata: () => void;
  doPickFolder: () => Promise<void>;
}

const DownloadsContext = createContext<DownloadsValue | null>(null);

const downloadEventNames: DownloadEvent["name"][] = [
  "download-progress",
  "download-status",
  "download-complete",
  "download-error",
];

export function DownloadsProvider({ children }: { children: ReactNode }) {
  const [queue, dispatch] = useReducer(queueReducer, []);
  const [metadata, setMetadata] = useState<VideoMetadata | null>(null);
  const [isFetching, setIsFetching] = useState(false);
  const [fetchError, setFetchError] = useState<string | null>(null);
  const [saveFolder, setSaveFolder] = useState<string | null>(null);

  useEffect(() => {
    let stopped = false;
    const stops: Unlisten[] = [];
    for (const name of downloadEventNames) {
      void listenEvent(name, (event) => {
        dispatch({ type: "event", event: { name, payload: event.payload } as DownloadEvent });
      }).then((stop) => {
        if (stopped) stop();
        else stops.push(stop);
      });
    }
    return () => {
      stopped = true;
      for (const stop of stops) stop();
    };
  }, []);

  const doFetch = useCallback(async (url: string) => {
    setIsFetching(true);
    setFetchError(null);
    setMetadata(null);
    try {
      setMetadata(await fetchMetadata(url));
    } catch (failure) {
      setFetchError(errorMessage(failure));
    } finally {
      setIsFetching(false);
    }
  }, []);

  const doDownload = useCallback(
    async (url: string, format: string) => {
      const request = downloadRequest(url, format, metadata, saveFolder);
      try {
        const id = await startDownload(request);
        dispatch({ type: "added", entry: newQueueEntry(id, request, saveFolder, new Date()) });
      } catch (failure) {
        setFetchError(errorMessage(failure));
      }
    },
    [metadata, saveFolder],
  );

  const control = useCallback(
    (command: (id: string) => Promise<void>, status: DownloadStatus) => async (id: string) => {
      try {
        await command(id);
      } catch {
        return;
      }
      dispatch({ type: "controlled", id, status });
    },
    [],
  );

  const doRetry = useCallback(async (id: string) => {
    try {
      await retryDownload(id);
    } catch (failure) {
      setFetchError(errorMessage(failure));
      return;
    }
    dispatch({ type: "retried", id });
  }, []);

  const doPickFolder = useCallback(async () => {
    try {
      const folder = await pickOutputFolder();
      if (folder) setSaveFolder(folder);
    } catch (failure) {
      setFetchError(errorMessage(failure));
    }
  }, []);

  const value = useMemo<DownloadsValue>(
    () => ({
      queue,
      metadata,
      isFetching,
      fetchError,
      saveFolder,
      doFetch,
      doDownload,
      doPause: control(pauseDownload, "paused"),
      doResume: control(resumeDownload, "downloading"),
      doCancel: control(cancelDownload, "cancelled"),
      doRetry,
      clearCompleted: () => dispatch({ type: "clearedCompleted" }),
      clearMetadata: () => {
        setMetadata(null);
        setFetchError(null);
      },
      doPickFolder,
    }),
    [
      queue,
      metadata,
      isFetching,
      fetchError,
      saveFolder,
      doFetch,
      doDownload,
      control,
      doRetry,
      doPickFolder,
    ],
  );

  return <DownloadsContext.Provider value={value}>{children}</DownloadsContext.Provider>;
}

export function useDownloads(): DownloadsValue {
  const value = useContext(DownloadsContext);
  if (!value) throw new Error("useDownloads must be used inside DownloadsProvider");
  return value;
}
