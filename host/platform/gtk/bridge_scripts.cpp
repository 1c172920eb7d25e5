#include "platform/gtk/bridge_scripts.hpp"

namespace kovrel::platform::gtk {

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

const std::string_view kConsoleScript = R"JS((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.kovrelConsole;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const send = (level, text) => {
    try { post({ level, text }); } catch (_) { /* the console must never throw */ }
  };
  const show = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) {
      const head = `${value.name}: ${value.message}`;
      return value.stack ? `${head}\n${value.stack}` : head;
    }
    try {
      const text = JSON.stringify(value);
      if (text !== undefined) return text;
    } catch (_) { /* fall back to String() */ }
    return String(value);
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      send(level, args.map(show).join(' '));
      return original.apply(this, args);
    };
  }
  window.addEventListener('error', (event) => {
    const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : '';
    send('error', `uncaught ${event.error !== undefined ? show(event.error) : event.message}${where}`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    send('error', `unhandled rejection: ${show(event.reason)}`);
  });
  document.addEventListener('securitypolicyviolation', (event) => {
    send('error', `content security policy blocked ${event.blockedURI || 'inline code'}` +
        ` (${event.violatedDirective}) in ${event.sourceFile || event.documentURI}:${event.lineNumber}`);
  });
})();
)JS";

}  // namespace kovrel::platform::gtk
