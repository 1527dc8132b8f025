// Short human-readable texts: sizes, clock times and one-line event summaries.

const UNITS = ['KB', 'MB', 'GB'];

/** "512 B", "1.5 KB", "20.0 MB" (binary multiples, one decimal). */
export function formatBytes(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0) return '?';
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes;
  let unit = -1;
  do {
    value /= 1024;
    unit++;
  } while (value >= 1024 && unit < UNITS.length - 1);
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** "1,234,567 bytes" */
export function formatByteCount(bytes) {
  return `${bytes.toLocaleString('en-US')} ${bytes === 1 ? 'byte' : 'bytes'}`;
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

/** Local wall-clock time "14:03:22". */
export function formatClock(ms) {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

/** Local wall-clock time with milliseconds, for the event log. */
export function formatClockMs(ms) {
  return `${formatClock(ms)}.${pad(new Date(ms).getMilliseconds(), 3)}`;
}

const MAX_TEXT = 160;

/** Cuts a text for one line of the log; never returns more than MAX_TEXT characters. */
export function clip(text, max = MAX_TEXT) {
  const s = String(text).replace(/[\u0000-\u001f\u007f\u2028\u2029]+/g, ' ');
  return s.length > max ? s.slice(0, max - 1) + '\u2026' : s;
}

const pageRef = (id) => (typeof id === 'number' ? `#${id}` : '#?');

/**
 * One-line summary of a host event detail. Large members (html) are reduced
 * to their size; every text is clipped so one event is always one short line.
 */
export function summarizeEvent(detail, htmlBytes) {
  if (detail === null || typeof detail !== 'object') return 'event without a detail object';
  switch (detail.kind) {
    case 'open':
      return `${pageRef(detail.page_id)} opened ${clip(detail.url ?? '')}`;
    case 'denied':
      return `${clip(detail.url ?? '', 100)} \u2014 ${clip(detail.reason ?? '')}`;
    case 'closed':
      return `${pageRef(detail.page_id)} closed`;
    case 'snapshot': {
      const pages = Array.isArray(detail.pages) ? detail.pages : [];
      const ids = pages.slice(0, 8).map((p) => pageRef(p?.page_id)).join(', ');
      const more = pages.length > 8 ? ', \u2026' : '';
      return `${pages.length} ${pages.length === 1 ? 'page' : 'pages'} open${pages.length ? ': ' + ids + more : ''}`;
    }
    case 'load': {
      const size = typeof detail.html === 'string' ? formatBytes(htmlBytes ?? detail.html.length) : 'no';
      return `${pageRef(detail.page_id)} loaded ${clip(detail.url ?? '', 100)} \u2014 ${size} HTML`;
    }
    default:
      return `unknown event kind ${clip(JSON.stringify(detail.kind) ?? 'undefined', 40)}`;
  }
}

/**
 * What a screen reader is told of log entries that arrived together (oldest first): each
 * summary, a refusal named as one; past three, how many and the newest.
 * @param {{kind: string, summary: string}[]} entries
 */
export function announceEntries(entries) {
  const say = (e) => (e.kind === 'denied' ? `Refused: ${e.summary}` : e.summary);
  if (entries.length === 0) return '';
  if (entries.length <= 3) return entries.map(say).join('. ');
  return `${entries.length} new events. Newest: ${say(entries[entries.length - 1])}`;
}
