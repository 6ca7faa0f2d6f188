// Rules of the settings view's update controls, kept apart from the components.
import { errorMessage, listenEvent, type BridgeEvent, type Unlisten } from "../../lib/bridge";
import type { AppUpdateProgressPayload } from "../../lib/types";

/** The line beside the update button: the no-update note or a failure text. */
export type UpdateStatus = { kind: "noUpdate" } | { kind: "failed"; text: string };

// A release feed that is missing or not yet published answers like this; for the user that is
// simply no update.
const NO_RELEASE_MARKERS = ["404", "Not Found", "latest.json"];

export function checkFailureStatus(failure: unknown): UpdateStatus {
  const text = errorMessage(failure);
  return NO_RELEASE_MARKERS.some((marker) => text.includes(marker))
    ? { kind: "noUpdate" }
    : { kind: "failed", text };
}

/** The core answers failures as plain texts, which read as the fixed text. */
export function installFailureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : "Install failed";
}

export type InstallLabel =
  | { key: "settings.updateInstall" }
  | { key: "settings.updateInstalling" }
  | { key: "settings.updateDownloading"; percent: number };

export function installButtonLabel(installing: boolean, percent: number | null): InstallLabel {
  if (!installing) return { key: "settings.updateInstall" };
  if (percent !== null && percent < 100) return { key: "settings.updateDownloading", percent };
  return { key: "settings.updateInstalling" };
}

export function nextUpdatePercent(
  percent: number | null,
  payload: AppUpdateProgressPayload | null | undefined,
): number | null {
  if (payload?.status === "downloading" && typeof payload.percent === "number") {
    return payload.percent;
  }
  if (payload?.status === "installing") return 100;
  return percent;
}

type Listen = <T>(event: string, handler: (event: BridgeEvent<T>) => void) => Promise<Unlisten>;

/**
 * Follows "app-update-progress" until the answer is called. Closing before the listening has
 * begun stops it as soon as it begins, and no payload is handed on after closing.
 */
export function followUpdateProgress(
  onPayload: (payload: AppUpdateProgressPayload) => void,
  listen: Listen = listenEvent,
): () => void {
  let closed = false;
  let stop: Unlisten | null = null;
  listen<AppUpdateProgressPayload>("app-update-progress", (event) => {
    if (!closed) onPayload(event.payload);
  }).then(
    (unlisten) => {
      if (closed) unlisten();
      else stop = unlisten;
    },
    () => {
      // Without the listening the percentage stays unknown and the button reads "Installing…".
    },
  );
  return () => {
    closed = true;
    stop?.();
    stop = null;
  };
}
