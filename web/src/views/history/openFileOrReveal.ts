import { openFile, showInFolder } from "../../lib/commands";

/** Opens a file, or reveals it when the core will not open it; a failed reveal shows nothing. */
export async function openFileOrReveal(path: string): Promise<void> {
  try {
    await openFile(path);
  } catch {
    // The file is gone or cannot be shown either; there is nothing more to offer.
    await showInFolder(path).catch(() => {});
  }
}
