// Holds the download queue, the fetched metadata and the chosen folder above all routes, so they
// survive a change of view; listens to the download events for the life of the page. The queue and
// the rest are offered apart as well, so a progress event renders only what shows the queue, and
// the operations keep their identity for the life of the page.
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

/** Everything but the queue: what does not change with a download's progress. */
export type DownloadControls = Omit<DownloadsValue, "queue">;

const DownloadsContext = createContext<DownloadsValue | null>(null);
const QueueContext = createContext<QueueEntry[] | null>(null);
const ControlsContext = createContext<DownloadControls | null>(null);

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

  const controls = useMemo(() => {
    const control =
      (command: (id: string) => Promise<void>, status: DownloadStatus) => async (id: string) => {
        try {
          await command(id);
        } catch {
          return;
        }
        dispatch({ type: "controlled", id, status });
      };
    return {
      doPause: control(pauseDownload, "paused"),
      doResume: control(resumeDownload, "downloading"),
      doCancel: control(cancelDownload, "cancelled"),
      clearCompleted: () => dispatch({ type: "clearedCompleted" }),
      clearMetadata: () => {
        setMetadata(null);
        setFetchError(null);
      },
    };
  }, []);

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

  const rest = useMemo<DownloadControls>(
    () => ({
      metadata,
      isFetching,
      fetchError,
      saveFolder,
      doFetch,
      doDownload,
      doRetry,
      doPickFolder,
      ...controls,
    }),
    [
      metadata,
      isFetching,
      fetchError,
      saveFolder,
      doFetch,
      doDownload,
      doRetry,
      doPickFolder,
      controls,
    ],
  );
  const value = useMemo<DownloadsValue>(() => ({ queue, ...rest }), [queue, rest]);

  return (
    <DownloadsContext.Provider value={value}>
      <ControlsContext.Provider value={rest}>
        <QueueContext.Provider value={queue}>{children}</QueueContext.Provider>
      </ControlsContext.Provider>
    </DownloadsContext.Provider>
  );
}

const outside = "useDownloads must be used inside DownloadsProvider";

export function useDownloads(): DownloadsValue {
  const value = useContext(DownloadsContext);
  if (!value) throw new Error(outside);
  return value;
}

/** The provider's value without the queue: unchanged by download events. */
export function useDownloadControls(): DownloadControls {
  const value = useContext(ControlsContext);
  if (!value) throw new Error(outside);
  return value;
}

export function useDownloadQueue(): QueueEntry[] {
  const value = useContext(QueueContext);
  if (!value) throw new Error(outside);
  return value;
}
