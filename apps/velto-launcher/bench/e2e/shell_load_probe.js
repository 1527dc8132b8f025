// Added to a copy of the shell's index.html for the shell-UI run: after each `load` event, waits
// for the shell's own timing entries (the handler, and until the next frame) and reports them
// to the benchmark's loopback server (the API base).
(() => {
  const api = new URLSearchParams(location.search).get("api");
  window.addEventListener("velto-page", (event) => {
    if (event.detail?.kind !== "load") return;
    const url = event.detail.url;
    const length = event.detail.html.length;
    // Listeners run in the order they were added, and this one runs first: the shell's entries
    // for this event are the ones made after it.
    const since = performance.now();
    const poll = () => {
      const frame = performance.getEntriesByName("velto-load-frame").find((e) => e.startTime >= since);
      const handler = performance.getEntriesByName("velto-load-handler").find((e) => e.startTime >= since);
      if (!frame || !handler) {
        setTimeout(poll, 20);
        return;
      }
      fetch(api + "/bench/report", {
        method: "POST",
        headers: { "Content-Type": "text/plain" },
        body: JSON.stringify({ type: "shell-ui", url, length, handler_ms: handler.duration, frame_ms: frame.duration }),
      });
    };
    setTimeout(poll, 0);
  });
})();
