import { Loader2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { errorMessage } from "../../lib/bridge";
import { getThirdPartyNotices } from "../../lib/commands";
import { parseMarkdown, type Block, type Span } from "../../lib/markdown";

type Notices =
  { state: "loading" } | { state: "failed"; text: string } | { state: "ready"; blocks: Block[] };

/** The open-source notices in a modal dialog; fetched anew every time it opens. */
export function NoticesDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const [notices, setNotices] = useState<Notices>({ state: "loading" });
  const closeButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let current = true;
    getThirdPartyNotices()
      .then((text) => current && setNotices({ state: "ready", blocks: parseMarkdown(text) }))
      .catch((failure) => current && setNotices({ state: "failed", text: errorMessage(failure) }));
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    closeButton.current?.focus();
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-6"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="notices-title"
        className="flex max-h-full w-full max-w-2xl flex-col rounded-xl bg-white shadow-xl dark:bg-gray-900"
      >
        <header className="flex items-center justify-between border-b border-gray-200 px-5 py-3 dark:border-gray-800">
          <h2
            id="notices-title"
            className="text-base font-semibold text-gray-900 dark:text-gray-100"
          >
            {t("settings.about.licenses")}
          </h2>
          <button
            ref={closeButton}
            type="button"
            aria-label={t("common.close")}
            onClick={onClose}
            className="rounded-md p-1 text-gray-500 hover:bg-gray-100 hover:text-gray-800 dark:text-gray-400 dark:hover:bg-gray-800 dark:hover:text-gray-100"
          >
            <X size={18} />
          </button>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
          {notices.state === "loading" && (
            <div className="flex justify-center py-8 text-gray-400">
              <Loader2 size={24} className="animate-spin" aria-label="Loading" />
            </div>
          )}
          {notices.state === "failed" && (
            <p className="text-sm text-red-600 dark:text-red-400">{notices.text}</p>
          )}
          {notices.state === "ready" && <MarkdownBlocks blocks={notices.blocks} />}
        </div>
      </div>
    </div>
  );
}

function Spans({ spans }: { spans: Span[] }) {
  return spans.map((span, index) => {
    if (span.type === "strong") {
      return (
        <strong key={index} className="font-semibold text-gray-800 dark:text-gray-200">
          {span.text}
        </strong>
      );
    }
    if (span.type === "code") {
      return (
        <code
          key={index}
          className="rounded bg-gray-100 px-1 font-mono text-[11px] dark:bg-gray-800"
        >
          {span.text}
        </code>
      );
    }
    return <span key={index}>{span.text}</span>;
  });
}

function MarkdownBlock({ block }: { block: Block }) {
  switch (block.type) {
    case "heading":
      if (block.level === 1) {
        return (
          <h2 className="text-base font-semibold text-gray-900 dark:text-gray-100">{block.text}</h2>
        );
      }
      if (block.level === 2) {
        return (
          <h3 className="mt-2 text-sm font-semibold text-gray-900 dark:text-gray-100">
            {block.text}
          </h3>
        );
      }
      return (
        <h4 className="text-xs font-semibold text-gray-800 dark:text-gray-200">{block.text}</h4>
      );
    case "paragraph":
      return (
        <p>
          <Spans spans={block.spans} />
        </p>
      );
    case "list":
      return (
        <ul className="list-disc space-y-1 pl-5">
          {block.items.map((item, index) => (
            <li key={index}>
              <Spans spans={item} />
            </li>
          ))}
        </ul>
      );
    case "quote":
      return (
        <blockquote className="border-l-2 border-gray-300 pl-3 italic dark:border-gray-600">
          <Spans spans={block.spans} />
        </blockquote>
      );
    case "code":
      return (
        <pre className="overflow-x-auto rounded-md border border-gray-200 bg-gray-50 p-3 font-mono text-[10px] leading-relaxed whitespace-pre-wrap dark:border-gray-800 dark:bg-gray-950">
          {block.code}
        </pre>
      );
    case "rule":
      return <hr className="border-gray-200 dark:border-gray-800" />;
  }
}

function MarkdownBlocks({ blocks }: { blocks: Block[] }) {
  return (
    <div className="space-y-3 text-xs leading-relaxed wrap-anywhere text-gray-600 dark:text-gray-400">
      {blocks.map((block, index) => (
        <MarkdownBlock key={index} block={block} />
      ))}
    </div>
  );
}
