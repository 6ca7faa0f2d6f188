// The script put into the page's top frame before any of the page's own scripts run. It gives
// the page window.__REELHOLD__:
//   invoke(cmd, args) -> Promise: resolves with the command's answer, rejects with its error text
//   listen(event, handler) -> stop(): handler receives {event, id, payload}
//   openUrl(url), startDragging(), toggleMaximize() -> Promise (the page's shell operations)
// A press on an element that itself carries the attribute data-reelhold-drag-region moves the
// window, and a double click on it toggles maximising. Answers and events reach the page from
// its load event on; until then they wait in the native queue.
#pragma once

#include <string_view>

namespace reelhold {

inline constexpr std::string_view kBridgeMessageHandler = "reelhold";
inline constexpr std::string_view kBridgeObject = "__REELHOLD__";

std::string_view bridge_script();

}  // namespace reelhold
