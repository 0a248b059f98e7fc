// The script injected at document start into every top-level page of the desktop window.
// It defines window.__BRINDLE__, by which pages detect the desktop and reach the bridge.
#pragma once

namespace brindle::host {

inline constexpr const char* kDesktopBridgeScript = R"js((() => {
  if (window.__BRINDLE__) return;
  let handler = null;
  const pending = [];
  const emit = (event, payload) => {
    if (handler) handler(event, payload);
    else if (pending.length < 1000) pending.push([event, payload]);
  };
  Object.defineProperty(window, "__BRINDLE__", {
    value: Object.freeze({
      platform: "desktop",
      invoke(cmd, args) {
        return window.webkit.messageHandlers.brindle
          .postMessage(JSON.stringify({ cmd, args: args === undefined ? {} : args }))
          .then((text) => JSON.parse(text));
      },
      onEvent(fn) {
        handler = fn;
        for (const [event, payload] of pending.splice(0)) fn(event, payload);
      },
      __emit: emit,
    }),
    configurable: false,
    writable: false,
  });
})();)js";

}  // namespace brindle::host
