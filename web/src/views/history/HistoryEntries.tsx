/*
 * The shown history entries, windowed: only the rows of cards (or the list rows) in and near the
 * view are in the document, so a history of any length opens, scrolls and filters at the pace of a
 * short one, and a card's thumbnail is asked for only when its card comes near the view. The page's
 * own scroll box scrolls them, below its header and search box. Cards are memoised: a card renders
 * again only when its entry, the selection mode or its own selection changes.
 */
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useLayoutEffect, useRef, useState } from "react";

import { useGridColumns } from "../../hooks/useGridColumns";
import type { HistoryItem } from "../../lib/types";
import { HistoryCard, type EntryActions } from "./HistoryCard";
import { HistoryRow } from "./HistoryRow";

/** What each entry's buttons do; the same functions for the same entry across renders. */
export type EntryHandlers = Omit<EntryActions, "selecting" | "selected">;

function sameFields<T extends object>(before: T, after: T): boolean {
  const keys = Object.keys(after) as (keyof T)[];
  return (
    keys.length === Object.keys(before).length && keys.every((key) => before[key] === after[key])
  );
}

/** Equal props, the actions compared field by field: each render makes a new actions object. */
function sameEntryProps<P extends { actions: EntryActions }>(before: P, after: P): boolean {
  const { actions: actionsBefore, ...restBefore } = before;
  const { actions: actionsAfter, ...restAfter } = after;
  return sameFields(actionsBefore, actionsAfter) && sameFields(restBefore, restAfter);
}

const Card = memo(HistoryCard, sameEntryProps);
const Row = memo(HistoryRow, sameEntryProps);

interface EntriesProps {
  shown: HistoryItem[];
  selecting: boolean;
  selected: ReadonlySet<string>;
  handlersFor: (entry: HistoryItem) => EntryHandlers;
  /** The page's scroll box, which holds the header and search box above the entries. */
  scroller: HTMLElement | null;
}

/** Where the entries begin inside the scroll box; the header above them can change height. */
function useOffsetIn(box: HTMLElement | null) {
  const own = useRef<HTMLDivElement>(null);
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const element = own.current;
    if (!element || !box) return;
    const measure = () =>
      setOffset(
        element.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop,
      );
    measure();
    const observer = new ResizeObserver(measure);
    for (const child of Array.from(box.children)) if (child !== element) observer.observe(child);
    return () => observer.disconnect();
  }, [box]);
  return { own, offset };
}

function useEntryWindow(
  scroller: HTMLElement | null,
  count: number,
  keyOf: (index: number) => string,
  estimate: number,
  gap: number,
) {
  const { own, offset } = useOffsetIn(scroller);
  // The page is not built with React Compiler; memoisation here is by hand.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller,
    estimateSize: () => estimate,
    getItemKey: keyOf,
    gap,
    overscan: 4,
    scrollMargin: offset,
    useFlushSync: false,
  });
  const items = virtualizer.getVirtualItems();
  const shift = (items[0]?.start ?? 0) - virtualizer.options.scrollMargin;
  return { own, virtualizer, items, shift };
}

function actionsOf(props: EntriesProps, entry: HistoryItem): EntryActions {
  return {
    selecting: props.selecting,
    selected: props.selected.has(entry.id),
    ...props.handlersFor(entry),
  };
}

/** Cards in rows of two to four; a row is as tall as its tallest card, as in one CSS grid. */
export function HistoryGrid(props: EntriesProps) {
  const columns = useGridColumns();
  return <GridRows key={columns} columns={columns} {...props} />;
}

function GridRows(props: EntriesProps & { columns: number }) {
  const { shown, columns, scroller } = props;
  const keyOf = useCallback((row: number) => shown[row * columns].id, [shown, columns]);
  const rows = Math.ceil(shown.length / columns);
  const { own, virtualizer, items, shift } = useEntryWindow(scroller, rows, keyOf, 280, 16);
  return (
    <div ref={own} className="relative" style={{ height: virtualizer.getTotalSize() }}>
      <div
        className="absolute left-0 top-0 flex w-full flex-col gap-4"
        style={{ transform: `translateY(${shift}px)` }}
      >
        {items.map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className="grid gap-4"
            style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
          >
            {shown.slice(row.index * columns, (row.index + 1) * columns).map((entry) => (
              <Card key={entry.id} entry={entry} actions={actionsOf(props, entry)} />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

/** One row per entry. */
export function HistoryList(props: EntriesProps) {
  const { shown, scroller } = props;
  const keyOf = useCallback((index: number) => shown[index].id, [shown]);
  const { own, virtualizer, items, shift } = useEntryWindow(scroller, shown.length, keyOf, 66, 4);
  return (
    <div ref={own} className="relative" style={{ height: virtualizer.getTotalSize() }}>
      <ul
        className="absolute left-0 top-0 flex w-full flex-col gap-1"
        style={{ transform: `translateY(${shift}px)` }}
      >
        {items.map((item) => {
          const entry = shown[item.index];
          return (
            <Row
              key={entry.id}
              ref={virtualizer.measureElement}
              index={item.index}
              entry={entry}
              actions={actionsOf(props, entry)}
            />
          );
        })}
      </ul>
    </div>
  );
}
