// Draws the event log, newest first. Only entries not yet shown are added, so
// a busy session costs one row per event rather than a full redraw.

import {announceEntries, formatClockMs} from './format.js';
import {KINDS, LOG_LIMIT} from './state.js';

function entryRow(entry) {
  const li = document.createElement('li');
  li.dataset.seq = String(entry.seq);
  const time = document.createElement('span');
  time.className = 'log-time';
  time.textContent = formatClockMs(entry.at);
  const kind = document.createElement('span');
  kind.className = KINDS.includes(entry.kind) ? `log-kind ${entry.kind}` : 'log-kind';
  kind.textContent = entry.kind;
  const summary = document.createElement('span');
  summary.className = 'log-summary';
  summary.textContent = entry.summary;
  summary.title = entry.summary;
  li.append(time, kind, summary);
  return li;
}

export class LogView {
  /** @param {HTMLElement|null} announce a polite live region told of each new event */
  constructor(list, empty, count, announce = null) {
    this.list = list;
    this.empty = empty;
    this.count = count;
    this.announce = announce;
    this.shownSeq = 0;
  }

  /** @param {import('./state.js').LogEntry[]} log */
  render(log) {
    const newest = log.length ? log[log.length - 1].seq : 0;
    if (log.length === 0 || newest < this.shownSeq) {
      this.list.replaceChildren();
      this.shownSeq = 0;
    }
    const fresh = log.filter((e) => e.seq > this.shownSeq);
    if (fresh.length) {
      if (this.announce) this.announce.textContent = announceEntries(fresh);
      const rows = fresh.reverse().map(entryRow);
      this.list.prepend(...rows);
      this.shownSeq = newest;
    }
    while (this.list.childElementCount > LOG_LIMIT) this.list.lastElementChild.remove();
    this.empty.hidden = log.length > 0;
    this.count.textContent = log.length ? `${log.length} ${log.length === 1 ? 'event' : 'events'}` : '';
    this.count.title = `The last ${LOG_LIMIT} events are kept`;
  }
}
