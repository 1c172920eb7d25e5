/*
 * Holds the JavaScript that links the page to the host's two message handlers. Each script is
 * wrapped in a function that returns early when its handler is absent, so its helpers stay out of
 * the page's globals.
 */
#include "platform/gtk/bridge_scripts.hpp"

#include <string>

#include "console_capture_script.hpp"

namespace kovrel::platform::gtk {

// Subframes and other origins return before kovrelHost is defined. `post` is bound once, so later
// changes to the channel's postMessage property do not affect it. call() turns both a synchronous
// throw and a rejected reply into a rejection with a string.
const std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'kovrel:' || location.host !== 'app') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kovrel;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const errorText = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };
  const call = (message) => {
    let pending;
    try {
      pending = post(message);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return Promise.resolve(pending).then(undefined, (error) => { throw errorText(error); });
  };
  const freeze = Object.freeze;
  const host = freeze({
    invoke: (command, args) => call({ op: 'invoke', command, args }),
    dialog: freeze({
      save: (options) => call({ op: 'dialog.save', options }),
      message: (options) => call({ op: 'dialog.message', options }),
    }),
    print: (options) => call({ op: 'print', options }),
    path: freeze({
      appDataDir: () => call({ op: 'path.appDataDir' }),
      join: (dir, name) => call({ op: 'path.join', dir, name }),
    }),
  });
  Object.defineProperty(window, 'kovrelHost', {
    value: host, writable: false, enumerable: true, configurable: false,
  });
})();
)JS";

const std::string& console_script() {
    // The capture script is joined inside the same function, which puts `send` in its scope; the
    // closing "})();" must therefore come last. Built on the first call and kept, so the returned
    // reference stays valid.
    static const std::string script = std::string(R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.kovrelConsole;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const send = (level, text) => {
    try { post({ level, text }); } catch (_) { /* the console must never throw */ }
  };
)JS") +
                                       std::string(kConsoleCaptureScript) + "})();\n";
    return script;
}

}  // namespace kovrel::platform::gtk
