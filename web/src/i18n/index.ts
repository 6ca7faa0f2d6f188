// The interface texts: English to start with and as the fallback for a missing key.
import i18n, { type ParseKeys } from "i18next";
import { initReactI18next } from "react-i18next";

import { en } from "./locales/en";
import { zhCN } from "./locales/zh-CN";
import { zhTW } from "./locales/zh-TW";

export const textTables = { en, "zh-CN": zhCN, "zh-TW": zhTW } as const;

// Lookups are typed from the English table, so a key that no table holds fails the type check
// instead of showing itself on screen. The other tables are held to the same keys by TextTable.
declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    resources: { translation: typeof en };
  }
}

/** The dotted path of one text of the tables, such as "downloads.status.merging". */
export type TextKey = ParseKeys;

void i18n.use(initReactI18next).init({
  resources: {
    en: { translation: en },
    "zh-CN": { translation: zhCN },
    "zh-TW": { translation: zhTW },
  },
  lng: "en",
  fallbackLng: "en",
  // Every text is shown as plain text; React escapes it, so values go in as given.
  interpolation: { escapeValue: false },
  returnNull: false,
});

export default i18n;
