import { useState, type ReactNode } from "react";

/**
 * A thumbnail from the network, which may be gone or unreachable. When it fails to load, the
 * view's placeholder for "no thumbnail" shows instead of the web view's broken-image glyph with
 * the alternative text drawn over it.
 */
export function Thumbnail({
  src,
  alt,
  className,
  fallback,
}: {
  src: string | null | undefined;
  alt: string;
  className?: string;
  fallback: ReactNode;
}) {
  // The address that failed, so a new address gets its own attempt.
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || src === failed) return fallback;
  return <img src={src} alt={alt} className={className} onError={() => setFailed(src)} />;
}
