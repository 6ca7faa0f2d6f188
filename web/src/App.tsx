import { useEffect } from "react";
import { BrowserRouter, Route, Routes } from "react-router";

import { KeyboardShortcuts } from "./components/KeyboardShortcuts";
import { Sidebar } from "./components/Sidebar";
import { ThemeProvider } from "./hooks/useTheme";
import { usePlatform } from "./hooks/usePlatform";
import i18n from "./i18n";
import { getSettings } from "./lib/commands";
import { AiNotesPage } from "./views/aiNotes/AiNotesPage";
import { DownloadsPage } from "./views/downloads/DownloadsPage";
import { DownloadsProvider } from "./views/downloads/DownloadsProvider";
import { HistoryPage } from "./views/history/HistoryPage";
import { SettingsPage } from "./views/settings/SettingsPage";

// Once per load, on the instance itself: useTranslation's i18n is a new object after each language
// change, and an effect keyed on it put the saved language back over every unsaved switch.
function useLanguageFromSettings() {
  useEffect(() => {
    getSettings()
      .then((settings) => {
        if (settings.language && settings.language !== i18n.language) {
          void i18n.changeLanguage(settings.language);
        }
      })
      .catch(() => {
        // The page stays in English.
      });
  }, []);
}

function Frame() {
  const { isMac } = usePlatform();
  useLanguageFromSettings();
  return (
    <div className="flex h-screen w-screen overflow-hidden">
      <Sidebar />
      <main className="flex min-w-0 flex-1 flex-col overflow-hidden">
        <div data-reelhold-drag-region className={isMac ? "h-[52px] shrink-0" : "h-8 shrink-0"} />
        <div className="min-h-0 flex-1">
          <Routes>
            <Route path="/" element={<DownloadsPage />} />
            <Route path="/ai-notes" element={<AiNotesPage />} />
            <Route path="/history" element={<HistoryPage />} />
            <Route path="/settings" element={<SettingsPage />} />
            <Route path="*" element={null} />
          </Routes>
        </div>
      </main>
    </div>
  );
}

export function App() {
  return (
    <ThemeProvider>
      <BrowserRouter>
        <DownloadsProvider>
          <KeyboardShortcuts />
          <Frame />
        </DownloadsProvider>
      </BrowserRouter>
    </ThemeProvider>
  );
}
