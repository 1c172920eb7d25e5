/*
 * Assembles one self-invoking script from a fixed relay text, the console capture script and the
 * host's origin. In the page, postMessage chains each POST onto the previous one's promise, so a
 * failed send is logged and the next message still goes out. Separately, an endless loop polls for
 * replies and dispatches each one as a message event. Both use the same random channel id, made
 * once per run of the script, which ties replies to the page load that sent the messages.
 */
#include "webview_relay.hpp"

#include "console_capture_script.hpp"
#include "value.hpp"

namespace kovrel::testhost {
namespace {

// `ORIGIN` is replaced by the host's origin as a JSON string.
constexpr std::string_view kRelay = R"JS((() => {
  'use strict';
  const origin = ORIGIN;
  if (window.top !== window || location.origin !== origin) return;
  if (window.chrome && window.chrome.webview) return;
  const fetchHere = window.fetch.bind(window);
  const channel = crypto.randomUUID();
  const address = (path) => `${origin}${path}?channel=${channel}`;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const events = new EventTarget();

  // Messages leave one after the other, in the order the page posted them, as a web view's do.
  let sending = Promise.resolve();
  const postMessage = (message) => {
    const text = JSON.stringify(message);
    if (typeof text !== 'string') throw new TypeError('the message cannot be sent as JSON');
    sending = sending
      .then(() => fetchHere(address('/test/bridge/send'), { method: 'POST', body: text, cache: 'no-store' }))
      .then((response) => {
        if (!response.ok) throw new Error(`the host refused the message (${response.status})`);
      })
      .catch((error) => console.error(`Kovrel relay: ${error.message}`));
  };

  // Replies and host events, fetched by long polls for as long as the page lives.
  (async () => {
    for (;;) {
      try {
        const response = await fetchHere(address('/test/bridge/receive'), { method: 'POST', cache: 'no-store' });
        if (!response.ok) {
          await pause(500);
          continue;
        }
        for (const data of await response.json()) {
          events.dispatchEvent(new MessageEvent('message', { data }));
        }
      } catch (_) {
        await pause(200);
      }
    }
  })();

  const webview = Object.freeze({
    postMessage,
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
  });
  if (!window.chrome) {
    Object.defineProperty(window, 'chrome', { value: {}, writable: false, enumerable: true, configurable: false });
  }
  Object.defineProperty(window.chrome, 'webview', { value: webview, writable: false, enumerable: true, configurable: false });

  // The page's console goes to the host's standard error, as in the program.
  const send = (level, text) => {
    fetchHere(address('/test/console'), { method: 'POST', body: JSON.stringify({ level, text }), cache: 'no-store' })
      .catch(() => {});
  };
)JS";

}  // namespace

std::string webview_relay_script(std::string_view origin) {
    // The relay text leaves its arrow function open. The capture script is therefore pasted inside
    // it, where `send` is in scope and the early returns skip it too; the last piece closes the
    // function and calls it.
    std::string script = std::string(kRelay) + std::string(kConsoleCaptureScript) + "})();\n";
    const std::string_view placeholder = "ORIGIN;";
    script.replace(script.find(placeholder), placeholder.size(), to_json(Value(origin)) + ";");
    return script;
}

}  // namespace kovrel::testhost
