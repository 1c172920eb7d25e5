// The class list of the workspace (one card per open cahier, the current one
// marked) and the row-count chip of the class header. The workspace wires the
// cards' clicks once, on the list itself.

import { state, currentCahier, byId } from './state.js';
import { cahierTitle, classCardSubline, rowCountText, WORKSPACE_TEXTS } from './cahier.js';

export function renderClassList() {
  const list = byId('classList');
  if (!list) return;
  const doc = list.ownerDocument;
  list.replaceChildren();
  if (state.cahiers.length === 0) {
    const empty = doc.createElement('p');
    empty.className = 'class-list-empty';
    empty.textContent = WORKSPACE_TEXTS.noClassSheet;
    list.appendChild(empty);
    return;
  }
  for (const cahier of state.cahiers) {
    const card = doc.createElement('button');
    card.type = 'button';
    card.className = 'class-card';
    card.dataset.cahierId = String(cahier.id);
    const current = cahier.id === state.currentCahierId;
    card.classList.toggle('active', current);
    if (current) card.setAttribute('aria-current', 'true');

    const title = doc.createElement('span');
    title.className = 'class-card-title';
    title.dir = 'auto';
    title.textContent = cahierTitle(cahier);
    const sub = doc.createElement('span');
    sub.className = 'class-card-sub';
    sub.textContent = classCardSubline(cahier);
    card.append(title, sub);
    list.appendChild(card);
  }
}

/** Redraws the row-count chip of the cahier shown. */
export function refreshRowCount(cahier) {
  if (cahier !== currentCahier()) return;
  const count = byId('studentCount');
  if (count) count.textContent = rowCountText(cahier);
}
