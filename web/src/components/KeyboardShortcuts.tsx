import { useEffect } from "react";
import { useNavigate } from "react-router";

const routeByKey: Record<string, string> = {
  "1": "/",
  "2": "/ai-notes",
  "3": "/history",
  "4": "/settings",
};

/** Command or Control with 1 to 4 opens the views in sidebar order, on every platform. */
export function KeyboardShortcuts() {
  const navigate = useNavigate();
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!event.metaKey && !event.ctrlKey) return;
      const path = routeByKey[event.key];
      if (!path) return;
      event.preventDefault();
      void navigate(path);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [navigate]);
  return null;
}
