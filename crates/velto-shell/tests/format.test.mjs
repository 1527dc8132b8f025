import assert from 'node:assert/strict';
import {test} from 'node:test';

import {announceEntries, formatBytes, summarizeEvent} from '../web/js/format.js';

test('sizes read as people expect', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
                 [20 * 1024 * 1024, '20.0 MB'], [5 * 1024 ** 3, '5.0 GB'], [-1, '?'], [NaN, '?']];
  for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, String(bytes));
});

test('each kind has a one-line summary, whatever the text it carries', () => {
  const cases = [
    [{kind: 'open', page_id: 1, url: 'https://a.example'}, '#1 opened https://a.example'],
    [{kind: 'denied', reason: 'not an http(s) page url', url: ' ftp://x/ '},
     ' ftp://x/  \u2014 not an http(s) page url'],
    [{kind: 'closed', page_id: 18}, '#18 closed'],
    [{kind: 'snapshot', pages: []}, '0 pages open'],
    [{kind: 'snapshot', pages: [{page_id: 1}, {page_id: 2}]}, '2 pages open: #1, #2'],
    [{html: '', kind: 'load', page_id: 3, url: 'https://c.example'}, '#3 loaded https://c.example \u2014 0 B HTML'],
    [{kind: 'open', page_id: 'x', url: 'line\nbreak\u2028here'}, '#? opened line break here'],
    [{kind: 42}, 'unknown event kind 42'],
    [null, 'event without a detail object'],
  ];
  for (const [detail, summary] of cases) assert.equal(summarizeEvent(detail), summary, JSON.stringify(detail));
  const long = summarizeEvent({kind: 'open', page_id: 1, url: 'https://x.example/' + 'a'.repeat(10000)});
  assert.ok(long.length < 200 && long.endsWith('\u2026'));
});

test('events that arrive together are told to screen readers in one short text', () => {
  const open = {kind: 'open', summary: '#1 opened https://a.example'};
  const load = {kind: 'load', summary: '#1 loaded https://a.example \u2014 2.0 KB HTML'};
  const denied = {kind: 'denied', summary: 'https://i.example \u2014 page window cap (8) reached'};
  const cases = [
    [[], ''],
    [[open], '#1 opened https://a.example'],
    [[denied], 'Refused: https://i.example \u2014 page window cap (8) reached'],
    [[open, load], '#1 opened https://a.example. #1 loaded https://a.example \u2014 2.0 KB HTML'],
    [[open, load, open, denied], '4 new events. Newest: Refused: https://i.example \u2014 page window cap (8) reached'],
  ];
  for (const [entries, text] of cases) assert.equal(announceEntries(entries), text, JSON.stringify(entries));
});
