// A stand-in for the native host's script bridge that records every call.
// `savePath` is what Save-As gives back (null, undefined or "" for a cancel).
export function installFakeHost(options = {}) {
  const savePath = 'savePath' in options ? options.savePath : '/home/t/out.xlsx';
  const messageAnswer = 'messageAnswer' in options ? options.messageAnswer : true;
  const invokeError = options.invokeError ?? null;
  const calls = { save: [], message: [], invoke: [] };
  const host = {
    calls,
    savePath,
    messageAnswer,
    invokeError,
    async invoke(command, args) {
      calls.invoke.push({ command, args });
      if (host.invokeError !== null) throw host.invokeError;
      return null;
    },
    dialog: {
      async save(options) {
        calls.save.push(options);
        return host.savePath;
      },
      async message(options) {
        calls.message.push(options);
        return typeof host.messageAnswer === 'function' ? host.messageAnswer(options) : host.messageAnswer;
      },
    },
    path: {
      async appDataDir() {
        return '/home/t/.local/share/kovrel';
      },
      async join(dir, name) {
        return `${dir}/${name}`;
      },
    },
  };
  globalThis.kovrelHost = host;
  return host;
}

export function removeFakeHost() {
  delete globalThis.kovrelHost;
}
