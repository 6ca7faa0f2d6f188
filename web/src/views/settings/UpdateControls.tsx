import { Check, Download, Loader2, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { primaryButton, secondaryButton } from "../../components/buttons";
import { checkAppUpdate, installAppUpdate } from "../../lib/commands";
import type { UpdateInfo } from "../../lib/types";
import {
  checkFailureStatus,
  followUpdateProgress,
  installButtonLabel,
  installFailureText,
  nextUpdatePercent,
  type UpdateStatus,
} from "./settingsRules";
import { useTimer } from "./useTimer";

const INSTALL_FAILURE_SHOWN_MS = 5000;

export interface AppUpdate {
  update: UpdateInfo | null;
  checking: boolean;
  installing: boolean;
  percent: number | null;
  status: UpdateStatus | null;
  check: () => Promise<void>;
  install: () => Promise<void>;
}

/**
 * The update state of one visit of the settings view. It follows the progress events from the
 * moment the view opens, so it lives in the page rather than in the controls.
 */
export function useAppUpdate(): AppUpdate {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const clearStatusLater = useTimer();

  useEffect(
    () => followUpdateProgress((payload) => setPercent((p) => nextUpdatePercent(p, payload))),
    [],
  );

  const check = async () => {
    setChecking(true);
    setStatus(null);
    setUpdate(null);
    try {
      const found = await checkAppUpdate();
      if (found) setUpdate(found);
      else setStatus({ kind: "noUpdate" });
    } catch (failure) {
      setStatus(checkFailureStatus(failure));
    } finally {
      setChecking(false);
    }
  };

  const install = async () => {
    setInstalling(true);
    setPercent(null);
    try {
      await installAppUpdate();
    } catch (failure) {
      setStatus({ kind: "failed", text: installFailureText(failure) });
      clearStatusLater(() => setStatus(null), INSTALL_FAILURE_SHOWN_MS);
    } finally {
      setInstalling(false);
    }
  };

  return { update, checking, installing, percent, status, check, install };
}

export function UpdateControls({ state }: { state: AppUpdate }) {
  const { t } = useTranslation();
  const { update, checking, installing, percent, status } = state;
  const label = installButtonLabel(installing, percent);

  return (
    <div className="space-y-3">
      {/* The status keeps beside the button however long it is: it wraps in its own box, at
          least as high as the button so that one line sits level with the button's text. */}
      <div className="flex gap-3">
        <button
          type="button"
          className={`${secondaryButton} shrink-0 self-start`}
          disabled={checking}
          onClick={() => void state.check()}
        >
          {checking ? <Loader2 size={14} className="animate-spin" /> : <RefreshCw size={14} />}
          {t("settings.checkAppUpdate")}
        </button>
        {status?.kind === "noUpdate" && (
          <span
            data-testid="update-status"
            className="flex min-w-0 items-center gap-1 text-xs text-green-600 dark:text-green-400"
          >
            <Check size={12} className="shrink-0" />
            {t("settings.noUpdate")}
          </span>
        )}
        {status?.kind === "failed" && (
          <span
            data-testid="update-status"
            className="flex min-w-0 items-center text-xs wrap-anywhere text-red-600 dark:text-red-400"
          >
            {status.text}
          </span>
        )}
      </div>

      {update && (
        <div className="space-y-3 rounded-lg border border-blue-200 bg-blue-50 p-4 dark:border-blue-900/60 dark:bg-blue-950/30">
          <div className="flex items-baseline justify-between gap-3">
            <span className="text-sm font-medium text-gray-900 dark:text-gray-100">
              v{update.latestVersion} available
            </span>
            <span className="text-[10px] text-gray-500 dark:text-gray-400">
              Current: v{update.currentVersion}
            </span>
          </div>
          {update.body && (
            <p className="line-clamp-4 text-xs whitespace-pre-line wrap-anywhere text-gray-600 dark:text-gray-300">
              {update.body}
            </p>
          )}
          <button
            type="button"
            className={primaryButton}
            disabled={installing}
            onClick={() => void state.install()}
          >
            {installing ? <Loader2 size={14} className="animate-spin" /> : <Download size={14} />}
            {label.key === "settings.updateDownloading"
              ? t(label.key, { percent: label.percent })
              : t(label.key)}
          </button>
        </div>
      )}
    </div>
  );
}
