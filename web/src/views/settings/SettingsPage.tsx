import {
  Check,
  Eye,
  EyeOff,
  FolderOpen,
  Globe,
  HardDrive,
  Info,
  Key,
  Loader2,
  Lock,
  Save,
  Shield,
  ShieldCheck,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useEffect, useId, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { primaryButton, secondaryButton } from "../../components/buttons";
import { APP_VERSION } from "../../components/Sidebar";
import { useTheme } from "../../hooks/useTheme";
import type { TextKey } from "../../i18n";
import { errorMessage } from "../../lib/bridge";
import {
  getEngineVersion,
  getSettings,
  openExternalUrl,
  pickOutputFolder,
  productSite,
  setApiKey,
  updateSettings,
} from "../../lib/commands";
import { formatPresets } from "../../lib/formatChoice";
import type { Language, Settings, ThemeMode } from "../../lib/types";
import { NoticesDialog } from "./NoticesDialog";
import { SettingRow } from "./SettingRow";
import { UpdateControls, useAppUpdate } from "./UpdateControls";
import { useTimer } from "./useTimer";

const CONFIRMATION_SHOWN_MS = 2000;

const languages: { value: Language; label: string }[] = [
  { value: "en", label: "English" },
  { value: "zh-CN", label: "简体中文" },
  { value: "zh-TW", label: "繁體中文" },
];

const themeModes: ThemeMode[] = ["system", "light", "dark"];
const themeKeys: Record<ThemeMode, TextKey> = {
  system: "settings.themeSystem",
  light: "settings.themeLight",
  dark: "settings.themeDark",
};

const whisperModels = [
  { value: "tiny", label: "tiny (~75 MB)" },
  { value: "base", label: "base (~150 MB)" },
  { value: "small", label: "small (~500 MB)" },
  { value: "medium", label: "medium (~1.5 GB)" },
  { value: "large", label: "large-v3-turbo (~1.6 GB)" },
];

const linkButton =
  "flex items-center gap-1.5 rounded-md px-2 py-1 text-xs text-blue-600 hover:bg-blue-50 dark:text-blue-400 dark:hover:bg-blue-950/40";

export function SettingsPage() {
  const { t, i18n } = useTranslation();
  const theme = useTheme();
  const ids = useId();
  const fieldId = (name: string) => `${ids}-${name}`;

  const [draft, setDraft] = useState<Settings | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [engineVersion, setEngineVersion] = useState<string | null>(null);
  const [apiKey, setApiKeyText] = useState("");
  const [showKey, setShowKey] = useState(false);
  const [keySaved, setKeySaved] = useState(false);
  const [noticesOpen, setNoticesOpen] = useState(false);
  const appUpdate = useAppUpdate();
  const endSavedLater = useTimer();
  const endKeySavedLater = useTimer();

  useEffect(() => {
    let current = true;
    getSettings()
      .then((settings) => current && setDraft(settings))
      // Without settings there is no form to show: the loader stays, with no message.
      .catch(() => {})
      .finally(() => current && setLoading(false));
    // Answers "unknown" itself when the core cannot tell.
    void getEngineVersion().then((version) => current && setEngineVersion(version.currentVersion));
    return () => {
      current = false;
    };
  }, []);

  const closeNotices = useCallback(() => setNoticesOpen(false), []);

  if (loading || !draft) {
    return (
      <div className="flex h-full items-center justify-center text-gray-400">
        <Loader2 size={32} className="animate-spin" aria-label="Loading" />
      </div>
    );
  }

  // The language select and Save follow the page's language, which an unsaved switch has changed
  // for the rest of the visit, as the theme buttons follow the page's theme mode.
  const pageLanguage: Language =
    languages.find((language) => language.value === i18n.resolvedLanguage)?.value ?? "en";

  const edit = <K extends keyof Settings>(key: K, value: Settings[K]) => {
    setDraft((copy) => (copy ? { ...copy, [key]: value } : copy));
    setSaved(false);
  };

  const browse = async () => {
    try {
      const folder = await pickOutputFolder();
      if (folder !== null) edit("outputFolder", folder);
    } catch (failure) {
      setError(errorMessage(failure));
    }
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      setDraft(await updateSettings({ ...draft, language: pageLanguage }));
      setSaved(true);
      endSavedLater(() => setSaved(false), CONFIRMATION_SHOWN_MS);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  const saveKey = async () => {
    try {
      await setApiKey(apiKey);
    } catch {
      return;
    }
    setKeySaved(true);
    endKeySavedLater(() => setKeySaved(false), CONFIRMATION_SHOWN_MS);
  };

  const chooseLanguage = (language: Language) => {
    void i18n.changeLanguage(language);
    edit("language", language);
  };

  const chooseTheme = (mode: ThemeMode) => {
    theme.setMode(mode);
    edit("theme", mode);
  };

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-2xl space-y-8 p-6">
        <h1 className="text-2xl font-semibold text-gray-900 dark:text-gray-100">
          {t("settings.title")}
        </h1>

        <PrivacyBlock />

        <Section title={t("settings.general")}>
          <SettingRow title={t("settings.outputFolder")} htmlFor={fieldId("output-folder")}>
            <div className="flex gap-2">
              <input
                id={fieldId("output-folder")}
                className="input-field min-w-0 flex-1"
                value={draft.outputFolder}
                title={t("settings.outputFolderHint")}
                readOnly
              />
              <button
                type="button"
                className={`${secondaryButton} shrink-0`}
                onClick={() => void browse()}
              >
                <FolderOpen size={14} />
                {t("settings.browse")}
              </button>
            </div>
          </SettingRow>

          <SettingRow title={t("settings.filenameTemplate")} htmlFor={fieldId("template")}>
            <input
              id={fieldId("template")}
              className="input-field w-full font-mono"
              value={draft.filenameTemplate}
              spellCheck={false}
              autoComplete="off"
              onChange={(event) => edit("filenameTemplate", event.target.value)}
            />
          </SettingRow>

          <SettingRow title={t("settings.defaultFormat")} htmlFor={fieldId("format")}>
            <select
              id={fieldId("format")}
              className="input-field w-full"
              value={draft.defaultFormat}
              onChange={(event) => edit("defaultFormat", event.target.value)}
            >
              {formatPresets.map((preset) => (
                <option key={preset.value} value={preset.value}>
                  {preset.label}
                </option>
              ))}
            </select>
          </SettingRow>

          <SettingRow title={t("settings.concurrency")} htmlFor={fieldId("concurrency")}>
            <div className="flex items-center gap-3">
              <input
                id={fieldId("concurrency")}
                type="range"
                min={1}
                max={10}
                step={1}
                className="flex-1 accent-blue-600"
                value={Math.min(draft.concurrency, 10)}
                onChange={(event) => edit("concurrency", Number(event.target.value))}
              />
              <span className="w-6 text-right text-sm font-medium text-gray-700 tabular-nums dark:text-gray-300">
                {Math.min(draft.concurrency, 10)}
              </span>
            </div>
          </SettingRow>

          <SettingRow title={t("settings.language")} htmlFor={fieldId("language")}>
            <select
              id={fieldId("language")}
              className="input-field w-full"
              value={pageLanguage}
              onChange={(event) => chooseLanguage(event.target.value as Language)}
            >
              {languages.map((language) => (
                <option key={language.value} value={language.value}>
                  {language.label}
                </option>
              ))}
            </select>
          </SettingRow>

          <SettingRow title={t("settings.theme")} titleId={fieldId("theme")}>
            <div role="group" aria-labelledby={fieldId("theme")} className="flex gap-2">
              {themeModes.map((mode) => (
                <button
                  key={mode}
                  type="button"
                  aria-pressed={theme.mode === mode}
                  onClick={() => chooseTheme(mode)}
                  className={`rounded-lg px-4 py-1.5 text-sm font-medium ${
                    theme.mode === mode
                      ? "bg-blue-600 text-white"
                      : "border border-gray-300 text-gray-700 hover:bg-gray-50 dark:border-gray-600 dark:text-gray-300 dark:hover:bg-gray-800"
                  }`}
                >
                  {t(themeKeys[mode])}
                </button>
              ))}
            </div>
          </SettingRow>
        </Section>

        <Section title={t("settings.aiOptions")}>
          <SettingRow title={t("settings.whisperModel")} htmlFor={fieldId("whisper-model")}>
            <select
              id={fieldId("whisper-model")}
              className="input-field w-full"
              value={draft.whisperModel}
              onChange={(event) => edit("whisperModel", event.target.value)}
            >
              {whisperModels.map((model) => (
                <option key={model.value} value={model.value}>
                  {model.label}
                </option>
              ))}
            </select>
          </SettingRow>

          <SettingRow title={t("settings.apiKey")} icon={Key} htmlFor={fieldId("api-key")}>
            <div className="flex gap-2">
              <div className="relative min-w-0 flex-1">
                <input
                  id={fieldId("api-key")}
                  type={showKey ? "text" : "password"}
                  className="input-field w-full pr-10"
                  placeholder={t("settings.apiKeyPlaceholder")}
                  value={apiKey}
                  spellCheck={false}
                  autoComplete="off"
                  onChange={(event) => setApiKeyText(event.target.value)}
                />
                <button
                  type="button"
                  aria-label={showKey ? "Hide key" : "Show key"}
                  onClick={() => setShowKey((shown) => !shown)}
                  className="absolute top-1/2 right-2 -translate-y-1/2 rounded p-1 text-gray-400 hover:text-gray-700 dark:hover:text-gray-200"
                >
                  {showKey ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
              </div>
              <button
                type="button"
                className={`${primaryButton} shrink-0`}
                disabled={apiKey === ""}
                onClick={() => void saveKey()}
              >
                {keySaved ? <Check size={14} /> : <Key size={14} />}
                {t("settings.saveKey")}
              </button>
            </div>
            {keySaved && (
              <p className="mt-1.5 text-xs text-green-600 dark:text-green-400">
                {t("settings.apiKeySaved")}
              </p>
            )}
          </SettingRow>
        </Section>

        <Section title={t("settings.engine")}>
          <SettingRow title={t("settings.engineVersion")}>
            <p className="text-sm text-gray-800 dark:text-gray-200">
              yt-dlp <span className="font-mono">{engineVersion ?? "..."}</span>
            </p>
            <p className="mt-1 text-xs text-gray-500 dark:text-gray-400">
              {t("settings.engineBundled")}
            </p>
          </SettingRow>

          <SettingRow title={t("settings.appUpdate")}>
            <UpdateControls state={appUpdate} />
          </SettingRow>
        </Section>

        <div className="border-t border-gray-200 pt-6 dark:border-gray-800">
          <button
            type="button"
            className={primaryButton}
            disabled={saving}
            onClick={() => void save()}
          >
            {saving ? (
              <Loader2 size={14} className="animate-spin" />
            ) : saved ? (
              <Check size={14} />
            ) : (
              <Save size={14} />
            )}
            {saved ? t("settings.saved") : t("common.save")}
          </button>
          {error && (
            <p className="mt-2 text-sm wrap-anywhere text-red-600 dark:text-red-400">{error}</p>
          )}
        </div>

        <section className="space-y-3 border-t border-gray-200 pt-6 dark:border-gray-800">
          <h2 className="flex items-center gap-2 text-lg font-semibold text-gray-900 dark:text-gray-100">
            <Info size={18} aria-hidden="true" />
            {t("settings.about.title")}
          </h2>
          <p className="text-sm text-gray-800 dark:text-gray-200">Reelhold v{APP_VERSION}</p>
          <p className="text-sm text-gray-500 dark:text-gray-400">{t("settings.about.tagline")}</p>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              className={linkButton}
              onClick={() => void openExternalUrl(productSite)}
            >
              <Globe size={12} />
              {t("settings.about.website")}
            </button>
            <button
              type="button"
              className={linkButton}
              onClick={() => void openExternalUrl(`${productSite}/privacy`)}
            >
              <Shield size={12} />
              {t("settings.about.privacy")}
            </button>
            <button type="button" className={linkButton} onClick={() => setNoticesOpen(true)}>
              <Info size={12} />
              {t("settings.about.licenses")}
            </button>
          </div>
        </section>
      </div>

      {noticesOpen && <NoticesDialog onClose={closeNotices} />}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-6 border-t border-gray-200 pt-6 dark:border-gray-800">
      <h2 className="text-lg font-semibold text-gray-900 dark:text-gray-100">{title}</h2>
      {children}
    </section>
  );
}

const privacyLines: { icon: LucideIcon; key: TextKey }[] = [
  { icon: HardDrive, key: "settings.privacy.localProcessing" },
  { icon: Lock, key: "settings.privacy.localHistory" },
  { icon: EyeOff, key: "settings.privacy.noTracking" },
  { icon: Key, key: "settings.privacy.byok" },
  { icon: Shield, key: "settings.privacy.noAccount" },
];

function PrivacyBlock() {
  const { t } = useTranslation();
  return (
    <section className="rounded-xl border border-green-200 bg-green-50 p-5 dark:border-green-900/60 dark:bg-green-950/30">
      <h2 className="mb-3 flex items-center gap-2 text-base font-semibold text-green-800 dark:text-green-300">
        <ShieldCheck size={20} aria-hidden="true" />
        {t("settings.privacy.title")}
      </h2>
      <ul className="space-y-2">
        {privacyLines.map(({ icon: Icon, key }) => (
          <li
            key={key}
            className="flex items-start gap-2 text-sm text-green-900 dark:text-green-200"
          >
            <Icon size={14} className="mt-0.5 shrink-0" aria-hidden="true" />
            {t(key)}
          </li>
        ))}
      </ul>
      <span className="mt-4 inline-flex items-center gap-1.5 rounded-full bg-green-100 px-3 py-1 text-xs font-medium text-green-800 dark:bg-green-900/50 dark:text-green-300">
        <Lock size={12} aria-hidden="true" />
        {t("settings.privacy.badge")}
      </span>
    </section>
  );
}
