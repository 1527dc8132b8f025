// Draws the page list. Rows are rebuilt from state (at most 8 of them), and
// keyboard focus is put back on the same control of the same page afterwards.

import {formatBytes, formatClock} from './format.js';

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function row(page, selected) {
  const li = el('li', selected ? 'page-row selected' : 'page-row');
  li.dataset.pageId = String(page.page_id);

  const main = el('button', 'page-main');
  main.type = 'button';
  main.dataset.action = 'select';
  if (selected) main.setAttribute('aria-current', 'true');

  const cap = page.capture;
  // A page that loaded before this shell listened has no capture here until it loads again.
  const title = cap ? cap.title || 'Untitled page' : 'No capture yet';
  main.append(
      el('span', 'page-id', `#${page.page_id}`),
      el('span', cap ? 'page-title' : 'page-title pending', title),
      el('span', 'page-url', page.url),
      el('span', 'page-meta',
         cap ? `${formatBytes(cap.bytes)} \u00b7 captured ${formatClock(cap.at)}` : 'Captured each time it loads'));
  // The accessible name is the visible text ("#1 Title https://… 1.2 KB · captured …"), so that
  // what a voice-control user reads out names the control.
  main.title = page.url;

  const close = el('button', 'page-close', '\u00d7');
  close.type = 'button';
  close.dataset.action = 'close';
  close.title = `Close page #${page.page_id}`;
  close.setAttribute('aria-label', `Close page ${page.page_id}`);

  li.append(main, close);
  return li;
}

/**
 * One row of the list is in the tab order (its select and close buttons); the arrow keys move
 * between rows, so Tab leaves the list after at most two stops.
 * @param {HTMLElement} list  @param {HTMLElement|null} li the row to put in the tab order
 */
export function setTabRow(list, li) {
  for (const row of list.children) {
    for (const button of row.querySelectorAll('button')) button.tabIndex = row === li ? 0 : -1;
  }
}

/**
 * @param {HTMLElement} list  @param {HTMLElement} empty  @param {import('./state.js').State} state
 * @param {HTMLElement|null} onEmptyFocus where focus goes when the last focused row is gone
 */
export function renderPages(list, empty, state, onEmptyFocus = null) {
  const active = document.activeElement;
  const focusLi = active && list.contains(active) ? active.closest('li') : null;
  const focusRow = focusLi?.dataset.pageId;
  const focusAction = active?.dataset.action;
  const focusIndex = focusLi ? [...list.children].indexOf(focusLi) : -1;

  const tabRow = list.querySelector('button[tabindex="0"]')?.closest('li')?.dataset.pageId;
  list.replaceChildren(...state.pages.map((p) => row(p, p.page_id === state.selected)));
  empty.hidden = state.pages.length > 0;

  // The row in the tab order stays the one it was, else the selected one, else the first.
  const byId = (id) => (id === undefined ? null : list.querySelector(`li[data-page-id="${id}"]`));
  setTabRow(list, byId(focusRow) ?? byId(tabRow) ?? byId(state.selected ?? undefined) ??
                      list.children[Math.min(Math.max(focusIndex, 0), list.children.length - 1)] ?? null);

  if (focusLi) {
    // The same control of the same page; when that page is gone (closed from the
    // keyboard), the row that took its place, so the keyboard user is not dropped.
    const again = list.querySelector(`li[data-page-id="${focusRow}"] [data-action="${focusAction}"]`) ??
        list.children[Math.min(focusIndex, list.children.length - 1)]?.querySelector('.page-main');
    if (again) setTabRow(list, again.closest('li'));
    (again ?? onEmptyFocus)?.focus();
  }
}
