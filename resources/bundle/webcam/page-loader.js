// The page's scripts each come over a connection of their own. One that failed to load or
// stalled (a connection cut while it loaded, a server answer other than 200) is loaded again
// with a growing delay, and the guest is told so meanwhile instead of staying on "Connecting…".
// It runs first: a stalled script holds back the scripts after it, not the ones it inserts.
(function () {
  "use strict";
  const scripts = [
    { src: "lumetra-room.js", ran: () => typeof window.LumetraRoom === "function" },
    { src: "camera.js", ran: () => window.lumetraCameraStarted === true },
  ];
  const stalledAfterMs = 10000;
  const retryingText = "The page did not load fully \u2014 trying again\u2026";
  let delay = 1000;
  let recovering = false;

  const status = () => document.getElementById("status");
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const load = (src) => new Promise((resolve) => {
    const element = document.createElement("script");
    element.src = src;
    element.onload = resolve;
    element.onerror = () => { element.remove(); resolve(); };
    document.body.appendChild(element);
  });

  async function recover() {
    if (recovering) return;
    recovering = true;
    for (const script of scripts) {
      while (!script.ran()) {
        if (status()) status().textContent = retryingText;
        await wait(delay);
        delay = Math.min(delay * 2, 10000);
        if (!script.ran()) await load(script.src);
      }
    }
    // The camera script says what it does from here; until it does, the page is connecting.
    if (status() && status().textContent === retryingText) status().textContent = "Connecting\u2026";
  }
  const allRan = () => scripts.every((script) => script.ran());

  // A script element that failed: an error that does not bubble, seen while capturing.
  window.addEventListener("error", (event) => {
    if (event.target instanceof HTMLScriptElement) recover();
  }, true);
  document.addEventListener("DOMContentLoaded", () => { if (!allRan()) recover(); });
  setTimeout(() => { if (!allRan()) recover(); }, stalledAfterMs);
})();
