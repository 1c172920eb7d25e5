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

/**
 * The fake host with a data folder in memory answering the data-folder
 * commands, parts gathered as the host gathers them. Gives the folder's files
 * (name → text); `refuse(name)` makes every write of that file fail as a
 * folder that cannot be written does.
 */
export function installDataFolder() {
  const files = new Map();
  const parts = new Map();
  const refused = new Set();
  const host = installFakeHost();
  host.invoke = async (command, args) => {
    host.calls.invoke.push({ command, args });
    if (command === 'read_app_data_file_head') {
      const text = files.get(args.name);
      return text == null ? null : Buffer.from(text).subarray(0, args.maxBytes).toString('base64');
    }
    if (command === 'write_app_data_file') {
      if (refused.has(args.name)) throw 'cannot write /home/t/.local/share/kovrel: Permission denied';
      if (args.part === 'first' || args.part === 'more') {
        parts.set(args.name, (args.part === 'more' ? parts.get(args.name) : '') + args.contents);
        return null;
      }
      const contents = args.part === 'last' ? parts.get(args.name) + args.contents : args.contents;
      if (args.keepPreviousAs && files.has(args.name)) files.set(args.keepPreviousAs, files.get(args.name));
      files.set(args.name, contents);
      return null;
    }
    throw new Error(`unexpected ${command}`);
  };
  files.refuse = (name) => refused.add(name);
  files.allow = (name) => refused.delete(name);
  return files;
}
