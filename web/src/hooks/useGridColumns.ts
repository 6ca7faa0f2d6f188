// The history grid's column count, following the window's width the way the style sheet's lg and
// xl widths do: two columns, three from 64rem, four from 80rem.
import { useSyncExternalStore } from "react";

const fourColumns = "(min-width: 80rem)";
const threeColumns = "(min-width: 64rem)";

function subscribe(onChange: () => void): () => void {
  const queries = [fourColumns, threeColumns].map((query) => window.matchMedia(query));
  for (const query of queries) query.addEventListener("change", onChange);
  return () => {
    for (const query of queries) query.removeEventListener("change", onChange);
  };
}

function columnsNow(): number {
  if (window.matchMedia(fourColumns).matches) return 4;
  return window.matchMedia(threeColumns).matches ? 3 : 2;
}

export function useGridColumns(): number {
  return useSyncExternalStore(subscribe, columnsNow);
}
