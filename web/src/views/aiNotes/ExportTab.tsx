import { Download } from "lucide-react";

import { secondaryButton } from "../../components/buttons";
import { buildNotesMarkdown } from "../../lib/notesExport";
import type { NotesEntry } from "../../lib/types";

export function ExportTab({ entry }: { entry: NotesEntry }) {
  if (!entry.transcription && !entry.summary) {
    return (
      <p className="py-8 text-center text-sm text-gray-500 dark:text-gray-400">
        Nothing to export yet. Generate a transcript or summary first.
      </p>
    );
  }
  return (
    <div>
      <p className="mb-3 text-sm text-gray-600 dark:text-gray-400">
        Export your notes in different formats:
      </p>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={secondaryButton} onClick={() => buildNotesMarkdown(entry)}>
          <Download size={14} />
          Markdown
        </button>
        <button
          type="button"
          className={secondaryButton}
          onClick={() => buildNotesMarkdown(entry, true)}
        >
          <Download size={14} />
          Obsidian (with frontmatter)
        </button>
      </div>
    </div>
  );
}
