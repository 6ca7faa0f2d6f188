// The open-source notices for browser mode: the same file the core compiles in as its fallback
// and installs beside the executable, taken in whole when the page is built.
import notices from "../../../src/update/THIRD_PARTY_NOTICES.md?raw";

export const thirdPartyNotices: string = notices;
