import { Scissors } from "lucide-react";

import { IconButton } from "../../components/IconButton";

/** Scissors that show while the pointer is over their row (or while they have the focus). */
export function ClipButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <IconButton
      label={label}
      onClick={onClick}
      className="shrink-0 rounded-md p-1 text-gray-400 opacity-0 hover:bg-gray-200 hover:text-gray-700 focus-visible:opacity-100 group-hover:opacity-100 dark:hover:bg-gray-700 dark:hover:text-gray-200"
    >
      <Scissors size={14} />
    </IconButton>
  );
}
