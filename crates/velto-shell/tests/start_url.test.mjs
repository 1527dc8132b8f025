import assert from 'node:assert/strict';
import {test} from 'node:test';

import {maskToken, parseStartUrl} from '../web/js/start_url.js';

test('api and token are read back from the start URL as the launcher escapes them', () => {
  const cases = [
    // [href, apiBase, token]
    ['velto://localhost/?api=http://127.0.0.1:4000', 'http://127.0.0.1:4000', null],
    ['velto://localhost/?api=http://127.0.0.1:4000&token=QV-abcdef', 'http://127.0.0.1:4000', 'QV-abcdef'],
    // Escaped bytes that would otherwise split the query, start a fragment or become a space.
    ['velto://localhost/?api=https://x.example%26token%3DQV-evil&token=QV-good1',
     'https://x.example&token=QV-evil', 'QV-good1'],
    ['velto://localhost/?api=https://h/a%23b%25c%2Bd%20e&token=QV-a%26b%2Bc%25d%23e%20f',
     'https://h/a#b%c+d e', 'QV-a&b+c%d#e f'],
    ['velto://localhost/?api=https://h/%C3%A9%0A&token=QV-%E2%82%AC1234', 'https://h/\u00e9\n',
     'QV-\u20ac1234'],
    // Bytes the launcher leaves as they are ('=', '?', '/', ':', '@') read back unchanged.
    ['velto://localhost/?api=https://h/v1?x=1&token=QV-a=b?c', 'https://h/v1?x=1', 'QV-a=b?c'],
    // An empty token counts as none.
    ['velto://localhost/?api=http://a.b&token=', 'http://a.b', null],
    ['velto://localhost/?api=', '', null],
    ['velto://localhost/', null, null],
    ['', null, null],
    ['http://127.0.0.1:9/shell/?token=QV-12345&api=http%3A%2F%2Fx.y', 'http://x.y', 'QV-12345'],
  ];
  for (const [href, apiBase, token] of cases) {
    assert.deepEqual(parseStartUrl(href), {apiBase, token}, href);
  }
});

test('the mask does not reveal the token or its length', () => {
  assert.equal(maskToken('QV-1'), maskToken('QV-' + 'x'.repeat(200)));
  assert.ok(!maskToken('QV-secret').includes('QV'));
  assert.equal(maskToken(null), '');
});
