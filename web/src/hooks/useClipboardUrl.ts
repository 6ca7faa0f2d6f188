// Offers a web address copied elsewhere each time the window gains focus.
import { useEffect, useRef } from "react";

import { acceptedAddress } from "../lib/addresses";

export function useClipboardUrl(onUrl: (url: string) => void): void {
  const callback = useRef(onUrl);
  useEffect(() => {
    callback.current = onUrl;
  });

  useEffect(() => {
    let last: string | null = null;
    const onFocus = async () => {
      let text: string;
      try {
        text = await navigator.clipboard.readText();
      } catch {
        return;
      }
      const url = acceptedAddress(text);
      if (url === null || url === last) return;
      last = url;
      callback.current(url);
    };
    const listener = () => void onFocus();
    window.addEventListener("focus", listener);
    return () => window.removeEventListener("focus", listener);
  }, []);
}
