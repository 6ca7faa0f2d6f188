import { ChevronDown, ChevronUp } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import {
  estimateFormatSize,
  formatPresets,
  isQuickFormat,
  presetFor,
  quickFormats,
} from "../../lib/formatChoice";
import type { VideoMetadata } from "../../lib/types";
import { RawFormatList } from "./RawFormatList";
import { rawFormatGroups } from "./rawFormats";

const chipBase = "rounded-lg px-3 py-1.5 text-sm font-medium transition-colors";
const chipOn = `${chipBase} bg-blue-600 text-white`;
const chipOff = `${chipBase} border border-gray-300 text-gray-700 hover:bg-gray-50 dark:border-gray-600 dark:text-gray-300 dark:hover:bg-gray-800`;

export function FormatPicker({
  value,
  metadata,
  onChange,
}: {
  value: string;
  metadata: VideoMetadata | null;
  onChange: (value: string) => void;
}) {
  const { t } = useTranslation();
  const [advanced, setAdvanced] = useState(false);
  const formats = useMemo(() => metadata?.formats ?? [], [metadata]);
  const rawGroups = useMemo(() => rawFormatGroups(formats), [formats]);
  const preset = presetFor(value);
  const isCustom = !preset;

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium text-gray-700 dark:text-gray-300">
          {t("downloads.format")}
        </span>
        {quickFormats.map((quick) => {
          const estimate = quick.height > 0 ? estimateFormatSize(formats, quick.height) : "";
          return (
            <button
              key={quick.value}
              type="button"
              className={quick.value === value ? chipOn : chipOff}
              aria-pressed={quick.value === value}
              onClick={() => onChange(quick.value)}
            >
              {quick.label}
              {estimate && <span className="ml-1 text-xs opacity-70">{estimate}</span>}
            </button>
          );
        })}
        {preset && !isQuickFormat(value) && <span className={chipOn}>{preset.label}</span>}
        <button
          type="button"
          className="flex items-center gap-1 text-sm text-gray-500 hover:text-gray-700 dark:text-gray-400 dark:hover:text-gray-200"
          onClick={() => setAdvanced((open) => !open)}
          aria-expanded={advanced}
        >
          Advanced options
          {advanced ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
        </button>
      </div>
      {advanced && (
        <div className="flex flex-col gap-3 rounded-lg border border-gray-200 p-3 dark:border-gray-700">
          <label className="flex items-center gap-2 text-sm text-gray-700 dark:text-gray-300">
            Preset:
            <select
              className="input-field"
              value={value}
              onChange={(e) => onChange(e.target.value)}
            >
              <optgroup label="Video">
                {formatPresets
                  .filter((p) => p.group === "video")
                  .map((p) => (
                    <option key={p.value} value={p.value}>
                      {p.label}
                    </option>
                  ))}
              </optgroup>
              <optgroup label="Audio Only">
                {formatPresets
                  .filter((p) => p.group === "audio")
                  .map((p) => (
                    <option key={p.value} value={p.value}>
                      {p.label}
                    </option>
                  ))}
              </optgroup>
              {isCustom && <option value={value}>{`Custom: ${value}`}</option>}
            </select>
          </label>
          {formats.length > 0 && (
            <RawFormatList groups={rawGroups} value={value} onChange={onChange} />
          )}
        </div>
      )}
    </div>
  );
}
