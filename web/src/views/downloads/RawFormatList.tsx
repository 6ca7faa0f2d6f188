// The raw formats of the fetched video as a list box six rows high. It is drawn by the page: the
// engine's own list box shows a row for "nothing chosen" and marks the chosen row in a pale grey
// whenever the list has no focus.
import { useEffect, useId, useRef, type KeyboardEvent } from "react";

import { chosenRawRow, type RawGroup } from "./rawFormats";

const rowHeight = "1.5rem";

export function RawFormatList({
  groups,
  value,
  onChange,
}: {
  groups: RawGroup[];
  value: string;
  onChange: (value: string) => void;
}) {
  const ids = useId();
  const labelId = `${ids}-label`;
  const list = useRef<HTMLDivElement>(null);
  const chosen = chosenRawRow(value, groups);
  const rows = groups.flatMap((group) => group.rows);
  const chosenIndex = rows.findIndex((row) => row.value === chosen);
  const optionId = (index: number) => `${ids}-row-${index}`;

  // The chosen row stays in view, scrolling the list only, never the page around it.
  useEffect(() => {
    const box = list.current;
    const row = chosenIndex >= 0 ? document.getElementById(optionId(chosenIndex)) : null;
    if (!box || !row) return;
    if (row.offsetTop < box.scrollTop) box.scrollTop = row.offsetTop;
    else if (row.offsetTop + row.offsetHeight > box.scrollTop + box.clientHeight) {
      box.scrollTop = row.offsetTop + row.offsetHeight - box.clientHeight;
    }
    // optionId only depends on ids, which never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosenIndex]);

  const onKeyDown = (event: KeyboardEvent) => {
    const last = rows.length - 1;
    const next =
      event.key === "ArrowDown"
        ? Math.min(last, chosenIndex + 1)
        : event.key === "ArrowUp"
          ? Math.max(0, chosenIndex - 1)
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? last
              : null;
    if (next === null || last < 0) return;
    event.preventDefault();
    if (next !== chosenIndex) onChange(rows[next].value);
  };

  let index = 0;
  return (
    <div className="flex flex-col gap-1 text-sm text-gray-700 dark:text-gray-300">
      <span id={labelId}>Raw formats:</span>
      <div
        ref={list}
        role="listbox"
        tabIndex={0}
        aria-labelledby={labelId}
        aria-activedescendant={chosenIndex >= 0 ? optionId(chosenIndex) : undefined}
        onKeyDown={onKeyDown}
        className="input-field relative overflow-y-auto p-1"
        style={{ height: `calc(6 * ${rowHeight} + 0.5rem + 2px)` }}
      >
        {groups.map((group) => (
          <div key={group.label} role="group" aria-label={group.label}>
            <div
              className="truncate px-2 text-xs font-semibold text-gray-500 dark:text-gray-400"
              style={{ lineHeight: rowHeight }}
              aria-hidden="true"
            >
              {group.label}
            </div>
            {group.rows.map((row) => {
              const rowIndex = index++;
              const isChosen = rowIndex === chosenIndex;
              return (
                <div
                  key={row.value}
                  id={optionId(rowIndex)}
                  role="option"
                  aria-selected={isChosen}
                  onClick={() => onChange(row.value)}
                  className={`cursor-pointer truncate rounded px-2 pl-4 ${
                    isChosen ? "bg-blue-600 text-white" : "hover:bg-gray-100 dark:hover:bg-gray-700"
                  }`}
                  style={{ lineHeight: rowHeight }}
                >
                  {row.label}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
