// The part of the page's console forwarding that every host shares: console.log/info/warn/error/
// debug, uncaught errors, unhandled promise rejections and content-security-policy violations, each
// handed as (level, text) to the `send` function the enclosing script defines before it.
#pragma once

#include <string_view>

namespace kovrel {

inline constexpr std::string_view kConsoleCaptureScript = R"JS(  const show = (value) => {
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
)JS";

}  // namespace kovrel
