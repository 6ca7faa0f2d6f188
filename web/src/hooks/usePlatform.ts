export function isMacUserAgent(userAgent: string): boolean {
  return /Mac|iPhone|iPad|iPod/.test(userAgent);
}

export function usePlatform(): { isMac: boolean; modKey: string } {
  const isMac = isMacUserAgent(navigator.userAgent);
  return { isMac, modKey: isMac ? "⌘" : "Ctrl" };
}
