import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

const titleClass =
  "mb-1.5 flex items-center gap-1.5 text-sm font-medium text-gray-700 dark:text-gray-300";

/**
 * A titled row of the settings view. With `htmlFor` the title is the label of that control;
 * otherwise it carries `titleId`, for a group to be labelled by it.
 */
export function SettingRow({
  title,
  icon: Icon,
  htmlFor,
  titleId,
  children,
}: {
  title: string;
  icon?: LucideIcon;
  htmlFor?: string;
  titleId?: string;
  children: ReactNode;
}) {
  const content = (
    <>
      {Icon && <Icon size={14} aria-hidden="true" />}
      {title}
    </>
  );
  return (
    <div>
      {htmlFor ? (
        <label htmlFor={htmlFor} className={titleClass}>
          {content}
        </label>
      ) : (
        <div id={titleId} className={titleClass}>
          {content}
        </div>
      )}
      {children}
    </div>
  );
}
