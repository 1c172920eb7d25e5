// jsdom has the <dialog> element but none of its methods. Gives a window's
// dialogs the part of showModal()/close() the page relies on: the `open`
// attribute, and a `close` event after closing. Focus trapping and the
// backdrop's drawing are the engine's; the tests leave them out.
export function installDialogSupport(window) {
  const proto = window.HTMLDialogElement?.prototype;
  if (!proto || typeof proto.showModal === 'function') return window;
  Object.defineProperty(proto, 'open', {
    configurable: true,
    get() {
      return this.hasAttribute('open');
    },
    set(value) {
      this.toggleAttribute('open', Boolean(value));
    },
  });
  proto.showModal = function showModal() {
    if (this.hasAttribute('open')) throw new window.DOMException('already open', 'InvalidStateError');
    this.setAttribute('open', '');
  };
  proto.show = proto.showModal;
  proto.close = function close() {
    if (!this.hasAttribute('open')) return;
    this.removeAttribute('open');
    this.dispatchEvent(new window.Event('close'));
  };
  return window;
}

/** A press of the primary button on `element`: mousedown, mouseup, click. */
export function press(element, { endOn = element } = {}) {
  const view = element.ownerDocument.defaultView;
  element.dispatchEvent(new view.MouseEvent('mousedown', { bubbles: true, button: 0 }));
  endOn.dispatchEvent(new view.MouseEvent('mouseup', { bubbles: true, button: 0 }));
  // A press released elsewhere clicks the nearest element holding both ends.
  let common = endOn;
  while (common && !common.contains(element)) common = common.parentElement;
  (common ?? endOn).dispatchEvent(new view.MouseEvent('click', { bubbles: true, button: 0 }));
}
