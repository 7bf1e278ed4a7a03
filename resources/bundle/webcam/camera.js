// The browser camera: its token from "/token" with the join secret of the link or the client
// secret kept from an earlier visit, then the camera opened for the room.
(function () {
  "use strict";
  const statusText = document.getElementById("status");
  const refusals = {
    join_secret_invalid: "This link has expired \u2014 scan the code again",
    join_secret_required: "This page needs the code from the operator's screen \u2014 scan it again",
    revoked: "This camera was removed by the operator \u2014 scan the code again",
    receiver_paused: "Paused by the operator",
    rate_limited: "Too many attempts \u2014 wait a minute and try again",
  };
  const show = (text) => { statusText.textContent = text; };

  // The join secret travels in the fragment only; it leaves the address bar at once.
  const fragment = new URLSearchParams(location.hash.slice(1));
  const joinSecret = fragment.get("j") || "";
  if (location.hash) {
    history.replaceState(null, "", location.pathname + location.search);
  }
  const stored = () => { try { return localStorage.getItem("lumetra.clientSecret") || ""; } catch (e) { return ""; } };
  const keep = (secret) => { try { localStorage.setItem("lumetra.clientSecret", secret); } catch (e) { /* private mode */ } };

  async function requestToken() {
    const query = new URLSearchParams();
    if (joinSecret) query.set("j", joinSecret);
    const client = stored();
    if (client) query.set("c", client);
    if (!joinSecret && !client) {
      throw new Error(refusals.join_secret_required);
    }
    const response = await fetch("/token?" + query.toString(), { cache: "no-store" });
    const body = await response.json().catch(() => ({}));
    if (!response.ok) {
      throw new Error(refusals[body.error] || "The camera server refused (" + response.status + ")");
    }
    keep(body.clientSecret);
    return body;
  }

  async function openCamera() {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: false,
      video: { facingMode: { ideal: "environment" }, width: { ideal: 1280 }, height: { ideal: 720 } },
    });
    const track = stream.getVideoTracks()[0];
    if (track && "contentHint" in track) track.contentHint = "detail";
    document.getElementById("preview").srcObject = stream;
    return stream;
  }

  async function keepAwake() {
    try {
      if (navigator.wakeLock) await navigator.wakeLock.request("screen");
    } catch (e) { /* not allowed here */ }
  }

  async function begin() {
    try {
      const answer = await requestToken();
      show("Joining as " + answer.identity + "…");
      await openCamera();
      await keepAwake();
      window.lumetraCamera = { answer: answer };
      if (window.LumetraRoom && typeof window.LumetraRoom.publish === "function") {
        window.LumetraRoom.publish(answer, document.getElementById("preview").srcObject);
      } else {
        show("Camera ready as " + answer.identity);
      }
    } catch (error) {
      show(error.message || String(error));
    }
  }

  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") keepAwake();
  });
  begin();
})();
