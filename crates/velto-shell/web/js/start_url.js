// Reads the API base and session token from the shell's own start URL.
//
// The launcher writes "velto://localhost/?api={api}&token={token}" with both
// values percent-encoded wherever a byte would change how the query is read
// ('%', '&', '#', '+', space, controls, non-ASCII), so ordinary query parsing
// gives both values back exactly.

/**
 * @param {string} href the full location.href of the shell page
 * @returns {{apiBase: string|null, token: string|null}}
 *   apiBase is null when the URL carries no "api=" value; token is null when
 *   no token (or an empty one) is present.
 */
export function parseStartUrl(href) {
  const text = typeof href === 'string' ? href : '';
  const q = text.indexOf('?');
  if (q < 0) return {apiBase: null, token: null};
  const params = new URLSearchParams(stripFragment(text.slice(q + 1)));
  const token = params.get('token');
  return {apiBase: params.get('api'), token: token ? token : null};
}

function stripFragment(text) {
  const hash = text.indexOf('#');
  return hash < 0 ? text : text.slice(0, hash);
}

/** A fixed-width mask: shows that a token exists without hinting at its length. */
export function maskToken(token) {
  return token ? '\u2022'.repeat(8) : '';
}
