// Added to a copy of the shell's index.html for the start benchmark: reports each `open` event
// (a page window made for a handed-over launch) to the benchmark's loopback server (the API base).
(() => {
  const api = new URLSearchParams(location.search).get("api");
  window.addEventListener("velto-page", (event) => {
    if (event.detail?.kind !== "open") return;
    const t = performance.timeOrigin + performance.now();
    fetch(api + "/bench/report", {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify({ type: "page-open", t, url: event.detail.url }),
    });
  });
})();
