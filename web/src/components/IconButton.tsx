import type { ReactNode } from "react";

const plain =
  "rounded-md p-1.5 text-gray-500 hover:bg-gray-100 hover:text-gray-800 dark:text-gray-400 dark:hover:bg-gray-800 dark:hover:text-gray-100";
const danger =
  "rounded-md p-1.5 text-gray-500 hover:bg-gray-100 hover:text-red-600 dark:text-gray-400 dark:hover:bg-gray-800";

/** A button that shows only an icon, named by `label` for the tooltip and assistive technology. */
export function IconButton({
  label,
  onClick,
  tone = "plain",
  className,
  children,
}: {
  label: string;
  onClick: () => void;
  tone?: "plain" | "danger";
  /** Replaces the tone's classes. */
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={className ?? (tone === "danger" ? danger : plain)}
    >
      {children}
    </button>
  );
}
