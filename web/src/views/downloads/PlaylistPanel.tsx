import { useTranslation } from "react-i18next";

import type { PlaylistItem } from "../../lib/types";

export function PlaylistPanel({
  items,
  selection,
  onChange,
}: {
  items: PlaylistItem[];
  selection: ReadonlySet<string>;
  onChange: (selection: Set<string>) => void;
}) {
  const { t } = useTranslation();
  const toggle = (id: string) => {
    const next = new Set(selection);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    onChange(next);
  };
  const linkButton = "text-sm font-medium text-blue-600 hover:text-blue-700 dark:text-blue-400";
  return (
    <div className="rounded-lg border border-gray-200 p-3 dark:border-gray-700">
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-medium text-gray-800 dark:text-gray-200">
          {t("downloads.playlistDetected", { count: items.length })}
        </span>
        <div className="flex gap-3">
          <button
            type="button"
            className={linkButton}
            onClick={() => onChange(new Set(items.map((i) => i.id)))}
          >
            {t("downloads.selectAll")}
          </button>
          <button type="button" className={linkButton} onClick={() => onChange(new Set())}>
            {t("downloads.deselectAll")}
          </button>
        </div>
      </div>
      <ul className="max-h-48 overflow-y-auto">
        {items.map((item) => (
          <li key={item.id}>
            <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1 text-sm text-gray-700 hover:bg-gray-50 dark:text-gray-300 dark:hover:bg-gray-800">
              <input
                type="checkbox"
                checked={selection.has(item.id)}
                onChange={() => toggle(item.id)}
              />
              <span className="truncate">{item.title}</span>
            </label>
          </li>
        ))}
      </ul>
    </div>
  );
}
