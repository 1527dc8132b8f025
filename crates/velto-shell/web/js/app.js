// Entry point of the shell page: wires host events, the open form, the page
// list, the capture view and the event log to the state in state.js.

import {CaptureView} from './view_capture.js';
import {LogView} from './view_log.js';
import {renderPages, setTabRow} from './view_pages.js';
import {maskToken, parseStartUrl} from './start_url.js';
import {documentTitle, initialState, reduce, selectedPage} from './state.js';
import {prepareOpenUrl} from './url_input.js';

const PAGE_WINDOW_CAP = 8;

const $ = (id) => document.getElementById(id);
const ui = {
  apiBase: $('api-base'),
  tokenState: $('token-state'),
  bridgeWarning: $('bridge-warning'),
  shortcuts: $('shortcuts'),
  form: $('open-form'),
  input: $('url-input'),
  feedback: $('open-feedback'),
  refresh: $('refresh'),
  pageCount: $('page-count'),
  pageList: $('page-list'),
  pagesEmpty: $('pages-empty'),
  tabList: document.querySelector('[role="tablist"]'),
  copy: $('copy-html'),
  clearLog: $('clear-log'),
};
const capture = new CaptureView(document);
const log = new LogView($('log-list'), $('log-empty'), $('log-count'), $('log-announce'));

let state = initialState();
let pendingUrl = null;  // the last URL this shell asked to open

function dispatch(action) {
  const prev = state;
  state = reduce(state, action);
  if (state !== prev) render(prev, state);
}

function render(prev, next) {
  if (prev.pages !== next.pages || prev.selected !== next.selected) {
    renderPages(ui.pageList, ui.pagesEmpty, next, ui.input);
    ui.pageCount.textContent = `${next.pages.length} / ${PAGE_WINDOW_CAP}`;
    capture.show(selectedPage(next), next.pages.length);
  }
  if (prev.log !== next.log) log.render(next.log);
  if (prev.denied !== next.denied && next.denied) {
    setFeedback('error', `Refused: ${next.denied.reason}`, `${next.denied.url}: ${next.denied.reason}`);
  }
  // Only assigned on a real change: the launcher can log every title change.
  const title = documentTitle(next);
  if (document.title !== title) document.title = title;
}

/** One line under the field; `full` is the whole story when the line has to be cut. */
function setFeedback(tone, text, full = text) {
  ui.feedback.className = tone ? `feedback ${tone}` : 'feedback';
  ui.feedback.textContent = text;
  ui.feedback.title = full;
}

function bridge() {
  const ipc = window.ipc;
  return ipc && typeof ipc.postMessage === 'function' ? ipc : null;
}

/** Posts one command to the launcher; false when there is no launcher to post to. */
function send(message) {
  const ipc = bridge();
  try {
    if (ipc) {
      ipc.postMessage(JSON.stringify(message));
      return true;
    }
  } catch {
    // Treated like a missing bridge below.
  }
  showBridgeWarning(true);
  return false;
}

function showBridgeWarning(on) {
  ui.bridgeWarning.hidden = !on;
  ui.shortcuts.hidden = on;
}

// --- host events -----------------------------------------------------------

function onHostEvent(event) {
  const started = performance.now();
  const detail = event.detail;
  dispatch({type: 'event', detail, at: Date.now()});
  if (detail?.kind === 'open' && pendingUrl !== null && detail.url === pendingUrl) {
    if (prepareOpenUrl(ui.input.value).url === pendingUrl) ui.input.value = '';
    setFeedback('ok', `Opened page #${detail.page_id}.`);
    pendingUrl = null;
  }
  if (detail?.kind === 'load') recordTiming(started);
}

// Handling a capture must stay quick even for tens of megabytes: the time spent
// in the handler, and until the next frame could be drawn, is kept as user
// timing entries for anyone measuring it.
function recordTiming(started) {
  measureSince('velto-load-handler', started);
  requestAnimationFrame(() => setTimeout(() => measureSince('velto-load-frame', started), 0));
}

function measureSince(name, started) {
  try {
    performance.clearMeasures(name);
    performance.measure(name, {start: started, end: performance.now()});
  } catch {
    // User timing with explicit start/end is missing in old engines; nothing depends on it.
  }
}

window.addEventListener('velto-page', onHostEvent);

// --- open form ---------------------------------------------------------------

ui.form.addEventListener('submit', (event) => {
  event.preventDefault();
  const prepared = prepareOpenUrl(ui.input.value);
  if (prepared.error) {
    setFeedback('error', prepared.error);
    return;
  }
  dispatch({type: 'dismiss-denied'});
  const open = state.pages.find((p) => p.url === prepared.url);
  if (!send({cmd: 'open_page', url: prepared.url})) {
    setFeedback('error', 'Cannot reach the launcher.');
    return;
  }
  pendingUrl = prepared.url;
  setFeedback('', open ? `Page #${open.page_id} already shows this address; its window is brought to the front.`
                       : `Opening ${prepared.url}\u2026`);
});

ui.input.addEventListener('input', () => {
  if (ui.feedback.textContent) setFeedback('', '');
});

ui.input.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') {
    ui.input.value = '';
    setFeedback('', '');
  }
});

ui.refresh.addEventListener('click', () => send({cmd: 'list_pages'}));

// --- page list -----------------------------------------------------------------

function pageIdOf(node) {
  const id = node?.closest('li')?.dataset.pageId;
  return id === undefined ? null : Number(id);
}

function closePage(pageId) {
  send({cmd: 'close_page', page_id: pageId});
}

ui.pageList.addEventListener('click', (event) => {
  const button = event.target.closest('button[data-action]');
  const pageId = pageIdOf(button);
  if (pageId === null) return;
  if (button.dataset.action === 'close') closePage(pageId);
  else dispatch({type: 'select', page_id: pageId});
});

ui.pageList.addEventListener('keydown', (event) => {
  const mains = [...ui.pageList.querySelectorAll('.page-main')];
  const current = mains.indexOf(event.target.closest('li')?.querySelector('.page-main'));
  if (current < 0) return;
  let target = null;
  switch (event.key) {
    case 'ArrowDown': target = mains[Math.min(current + 1, mains.length - 1)]; break;
    case 'ArrowUp': target = mains[Math.max(current - 1, 0)]; break;
    case 'Home': target = mains[0]; break;
    case 'End': target = mains[mains.length - 1]; break;
    case 'Delete':
    case 'Backspace':
      event.preventDefault();
      closePage(pageIdOf(event.target));
      return;
    default:
      return;
  }
  event.preventDefault();
  setTabRow(ui.pageList, target.closest('li'));
  target.focus();
});

// A row reached by pointer or Tab becomes the list's row in the tab order.
ui.pageList.addEventListener('focusin', (event) => setTabRow(ui.pageList, event.target.closest('li')));

// --- capture view ------------------------------------------------------------------

ui.tabList.addEventListener('click', (event) => {
  const tab = event.target.closest('[role="tab"]');
  if (tab) capture.selectTab(tab.id.replace('tab-', ''));
});

ui.tabList.addEventListener('keydown', (event) => {
  const order = ['preview', 'source'];
  const at = order.indexOf(capture.tab);
  let next = null;
  if (event.key === 'ArrowRight') next = order[(at + 1) % order.length];
  else if (event.key === 'ArrowLeft') next = order[(at + order.length - 1) % order.length];
  else if (event.key === 'Home') next = order[0];
  else if (event.key === 'End') next = order[order.length - 1];
  if (next === null) return;
  event.preventDefault();
  capture.selectTab(next);
  capture.tabs[next].focus();
});

ui.copy.addEventListener('click', () => capture.copy());

// --- event log -------------------------------------------------------------------------

ui.clearLog.addEventListener('click', () => dispatch({type: 'clear-log'}));

// --- shortcuts -------------------------------------------------------------------------

document.addEventListener('keydown', (event) => {
  const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement;
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
  const slash = event.key === '/' && !typing && plain;
  const ctrlL = (event.key === 'l' || event.key === 'L') && (event.ctrlKey || event.metaKey);
  if (slash || ctrlL) {
    event.preventDefault();
    ui.input.focus();
    ui.input.select();
    return;
  }
  // Nothing has focus yet (the field is not focused at start, see below): what is typed is
  // an address, and it lands in the field as focus moves there before the character does.
  const nothingFocused = document.activeElement === null || document.activeElement === document.body;
  if (nothingFocused && plain && event.key.length === 1 && event.key !== ' ') ui.input.focus();
});

// --- start -----------------------------------------------------------------------------

function start() {
  const {apiBase, token} = parseStartUrl(window.location.href);
  ui.apiBase.textContent = apiBase ?? 'not given';
  ui.apiBase.title = apiBase ?? '';
  // The token itself is a secret: only its presence is shown.
  ui.tokenState.textContent = token ? `present ${maskToken(token)}` : 'absent';
  ui.tokenState.classList.toggle('present', Boolean(token));

  showBridgeWarning(bridge() === null);
  render(initialState(), state);
  // Pages opened before this page listened (for example with --open) are only
  // known from a snapshot.
  send({cmd: 'list_pages'});
  // The field is not focused at start: a focused field's blinking caret repaints the window
  // twice a second for as long as the launcher sits there, which under software rendering
  // (virtual machines, remote desktops) keeps its processes busy. Typing with nothing focused
  // goes to the field anyway (above).
}

start();
