import { useCallback, useEffect, useRef } from "react";

/**
 * One pending timeout owned by a component: scheduling replaces the pending one, and unmounting
 * cancels it and refuses new ones, so no callback runs after the view has closed.
 */
export function useTimer(): (callback: () => void, ms: number) => void {
  const pending = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(pending.current);
    };
  }, []);

  return useCallback((callback: () => void, ms: number) => {
    if (!mounted.current) return;
    clearTimeout(pending.current);
    pending.current = setTimeout(callback, ms);
  }, []);
}
