// The browser camera: its token from "/token" with the join secret of the link or the client
// secret kept from an earlier visit, the camera opened, then published to the room through
// lumetra-room.js, with ON AIR from the stage state.
(function () {
  "use strict";
  // Loaded again after a stall (page-loader.js), it runs once.
  if (window.lumetraCameraStarted) return;
  window.lumetraCameraStarted = true;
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
      const error = new Error(refusals.join_secret_required);
      error.code = "join_secret_required";
      throw error;
    }
    const response = await fetch("/token?" + query.toString(), { cache: "no-store" });
    const body = await response.json().catch(() => ({}));
    if (!response.ok) {
      const error = new Error(refusals[body.error] || "The camera server refused (" + response.status + ")");
      error.code = body.error;
      throw error;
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

  // The room: joined with the token's answer, the camera published, the receiver told what this
  // camera offers; a dropped session is joined again with a growing delay and a fresh token.
  const onAir = document.getElementById("onair");
  const nameField = document.getElementById("name");
  const tagsField = document.getElementById("tags");
  const roleField = document.getElementById("role");
  const finalReasons = {
    "duplicate-identity": "This camera was opened in another tab",
    removed: "This camera was removed by the operator \u2014 scan the code again",
  };
  const standardSizes = [[1920, 1080, "1080p"], [1280, 720, "720p"], [960, 540, "540p"], [640, 480, "480p"]];
  let stream = null;
  let room = null;
  let identity = "";
  let trackSid = "";
  let redialDelay = 1000;
  let redialTimer = null;

  const control = (message) => {
    if (room) room.sendData("lumetra-control", JSON.stringify(message));
  };
  const sendMetadata = () => {
    if (!room) return;
    const tags = tagsField.value.split(",").map((tag) => tag.trim()).filter(Boolean);
    room.setMetadata(JSON.stringify({ name: nameField.value.trim(), tags }));
  };
  const sendCapabilities = (track) => {
    const capabilities = track.getCapabilities ? track.getCapabilities() : {};
    const maxWidth = (capabilities.width && capabilities.width.max) || 1280;
    const maxHeight = (capabilities.height && capabilities.height.max) || 720;
    const captureSizes = standardSizes
      .filter(([width, height]) => width <= maxWidth && height <= maxHeight)
      .map(([width, height, label]) => ({ width, height, label }));
    control({ action: "capabilities", captureSizes });
  };
  async function watchBattery() {
    if (!navigator.getBattery) return;
    try {
      const battery = await navigator.getBattery();
      const send = () => control({ action: "battery", level: Math.round(battery.level * 100), charging: battery.charging });
      battery.addEventListener("levelchange", send);
      battery.addEventListener("chargingchange", send);
      send();
    } catch (e) { /* no battery here */ }
  }
  // The picture stopped (a locked screen, a hidden page): the receiver fails over at once.
  const updateMute = () => {
    if (!room || !trackSid) return;
    const track = stream.getVideoTracks()[0];
    room.setMuted(trackSid, document.visibilityState !== "visible" || !track || track.muted ||
                            track.readyState !== "live");
  };
  const stageState = (payload) => {
    let state;
    try { state = JSON.parse(payload); } catch (e) { return; }
    const program = state && Array.isArray(state.program) ? state.program : [];
    onAir.hidden = !program.includes(identity);
  };

  async function join(answer) {
    identity = answer.identity;
    const current = new LumetraRoom({ wsUrl: answer.wsUrl, token: answer.token });
    room = current;
    current.addEventListener("data", (event) => {
      // Only the receiver publishes the stage's state.
      const from = event.detail.from;
      if (event.detail.topic === "lumetra-state" && from && from.identity === "mac-receiver")
        stageState(event.detail.payload);
    });
    current.addEventListener("reconnecting", () => show("Reconnecting\u2026"));
    current.addEventListener("resumed", () => show("On the stage as " + identity));
    current.addEventListener("disconnected", (event) => {
      if (room !== current) return;
      room = null;
      trackSid = "";
      onAir.hidden = true;
      const final = finalReasons[event.detail.reason];
      if (final) {
        show(final);
      } else {
        show("Connection lost \u2014 trying again\u2026");
        redial();
      }
    });
    await current.connect();
    sendMetadata();
    control({ action: "state-request" });
    const track = stream.getVideoTracks()[0];
    trackSid = await current.publish(track, { simulcast: true });
    sendCapabilities(track);
    updateMute();
    redialDelay = 1000;
    show("On the stage as " + identity);
  }

  function redial() {
    if (redialTimer) return;
    const delay = redialDelay;
    redialDelay = Math.min(redialDelay * 2, 30000);
    redialTimer = setTimeout(async () => {
      redialTimer = null;
      try {
        await join(await requestToken());
      } catch (error) {
        if (room) { room.leave(); room = null; }
        show(error.message || String(error));
        // A removed camera or a page without a code stays refused; a pause or a lost network
        // passes.
        if (error.code !== "revoked" && error.code !== "join_secret_required") redial();
      }
    }, delay);
  }

  // The first token: a pause, a limit, a lost network or a server still starting passes, so the
  // page asks again with a growing delay; a removed camera, an expired link or a page without a
  // code stays refused.
  let firstTokenDelay = 1000;
  const finalRefusals = ["revoked", "join_secret_required", "join_secret_invalid"];
  async function begin() {
    let answer;
    try {
      answer = await requestToken();
    } catch (error) {
      show(error.message || String(error));
      if (!finalRefusals.includes(error.code)) {
        const delay = error.code === "rate_limited" ? 60000 : firstTokenDelay;
        firstTokenDelay = Math.min(firstTokenDelay * 2, 30000);
        setTimeout(begin, delay);
      }
      return;
    }
    try {
      show("Joining as " + answer.identity + "\u2026");
      stream = await openCamera();
      await keepAwake();
      const track = stream.getVideoTracks()[0];
      track.addEventListener("mute", updateMute);
      track.addEventListener("unmute", updateMute);
      track.addEventListener("ended", updateMute);
      await join(answer);
      watchBattery();
    } catch (error) {
      show(error.message || String(error));
      if (stream) redial();
    }
  }

  document.getElementById("activate").addEventListener("click", () => control({ action: "activate" }));
  document.getElementById("deactivate").addEventListener("click", () => control({ action: "deactivate" }));
  roleField.addEventListener("change", () => control({ action: "camera-role", role: roleField.value }));
  nameField.addEventListener("change", sendMetadata);
  tagsField.addEventListener("change", sendMetadata);
  window.addEventListener("pagehide", () => { if (room) room.leave(); });

  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") keepAwake();
    updateMute();
  });
  begin();
})();
