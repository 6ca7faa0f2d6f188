import { BrainCircuit, History, Settings, Download, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { NavLink } from "react-router";

import { usePlatform } from "../hooks/usePlatform";
import type { TextKey } from "../i18n";

export const APP_VERSION = "0.2.0";

interface NavEntry {
  path: string;
  labelKey: TextKey;
  icon: LucideIcon;
}

export const navEntries: NavEntry[] = [
  { path: "/", labelKey: "sidebar.downloads", icon: Download },
  { path: "/ai-notes", labelKey: "sidebar.aiNotes", icon: BrainCircuit },
  { path: "/history", labelKey: "sidebar.history", icon: History },
  { path: "/settings", labelKey: "sidebar.settings", icon: Settings },
];

export function Sidebar() {
  const { t } = useTranslation();
  const { isMac } = usePlatform();
  return (
    <aside className="flex w-52 shrink-0 select-none flex-col border-r border-gray-200 bg-gray-100/80 backdrop-blur-md dark:border-gray-800 dark:bg-gray-900/80">
      {isMac ? (
        <div data-reelhold-drag-region className="h-[52px] shrink-0" />
      ) : (
        <div className="h-4 shrink-0" />
      )}
      <nav className="flex flex-col gap-0.5 px-2">
        {navEntries.map(({ path, labelKey, icon: Icon }) => (
          <NavLink
            key={path}
            to={path}
            end={path === "/"}
            className={({ isActive }) =>
              `flex items-center gap-2.5 rounded-lg px-3 py-2 text-sm font-medium transition-colors ${
                isActive
                  ? "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300"
                  : "text-gray-600 hover:bg-gray-200/70 hover:text-gray-900 dark:text-gray-400 dark:hover:bg-gray-800 dark:hover:text-gray-100"
              }`
            }
          >
            <Icon size={18} />
            <span>{t(labelKey)}</span>
          </NavLink>
        ))}
      </nav>
      <div className="flex-1" />
      <div className="px-4 py-3 text-[10px] text-gray-400 dark:text-gray-500">
        Reelhold v{APP_VERSION}
      </div>
    </aside>
  );
}
