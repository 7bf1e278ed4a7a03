// The browser's client of the room front's protocol, version 1 (docs/ROOM_FRONT_PROTOCOL.md):
// a WebSocket to wsUrl + "/rtc" with subprotocol "lumetra-room.1", one RTCPeerConnection per
// published track (no ICE servers, trickled candidates), metadata, data, pings and the resume of
// a dropped socket. No framework and no build step: a plain script that defines LumetraRoom.
//
//   const room = new LumetraRoom({ wsUrl, token });
//   room.addEventListener("data", (event) => ...);
//   await room.connect();
//   const trackSid = await room.publish(track, { simulcast: true });
//
// Events (each a CustomEvent whose detail is the front's message unless said): "join",
// "participant-joined", "participant-left", "participant-metadata", "track-published",
// "track-unpublished", "track-muted", "data" (detail.payload is the text), "error",
// "reconnecting" (the socket dropped; a resume is being tried), "resumed",
// "disconnected" (detail.reason: the session is over and will not come back by itself).
(function (global) {
  "use strict";

  const subprotocol = "lumetra-room.1";
  // The front keeps a dropped session this long for a resume.
  const resumeWindowMs = 10000;

  class RoomError extends Error {
    constructor(code, message) {
      super(message || code);
      this.code = code;
    }
  }

  class LumetraRoom extends EventTarget {
    // options: wsUrl (the token answer's, without "/rtc"), token; resumeWindowMs.
    constructor(options) {
      super();
      this.wsUrl = String(options.wsUrl || "").replace(/\/+$/, "");
      this.token = options.token;
      this.resumeWindowMs = options.resumeWindowMs || resumeWindowMs;
      this.socket = null;
      this.self = null;
      this.participants = new Map();
      this.resumeKey = "";
      this.pingInterval = 5;
      this.pingTimeout = 15;
      this.publications = new Map();
      this.pending = new Map();
      this.nextRid = 1;
      this.closed = false;
      this.lastInbound = 0;
      this.pingTimer = null;
      this.resumeDeadline = 0;
    }

    get identity() { return this.self ? this.self.identity : ""; }
    get sid() { return this.self ? this.self.sid : ""; }
    get connected() { return !!this.socket && this.socket.readyState === WebSocket.OPEN && !!this.self; }

    // Opens the session; resolves with the join message.
    connect() {
      this.closed = false;
      return this.open(false);
    }

    // Ends the session at once ("leave"), and every publication with it.
    leave() {
      this.closed = true;
      this.stopPings();
      if (this.socket && this.socket.readyState === WebSocket.OPEN) {
        this.sendRaw({ type: "leave" });
        this.socket.close(1000);
      }
      this.socket = null;
      this.closePublications();
      this.failPending(new RoomError("left", "left the room"));
    }

    // Publishes a video track. options: simulcast (two layers where the browser offers them),
    // codec ("video/H264" or "video/VP8": the only one offered), width and height (the track's otherwise).
    // Resolves with the publication's SID.
    async publish(track, options) {
      options = options || {};
      if ("contentHint" in track) track.contentHint = "detail";
      const settings = track.getSettings ? track.getSettings() : {};
      const pc = new RTCPeerConnection({ iceServers: [] });
      const publication = { pc, track, trackSid: "", held: [], muted: false };
      const init = { direction: "sendonly" };
      if (options.simulcast) {
        init.sendEncodings = [
          { rid: "h", maxBitrate: 2500000 },
          { rid: "l", maxBitrate: 400000, scaleResolutionDownBy: 2 },
        ];
      }
      let transceiver;
      try {
        transceiver = pc.addTransceiver(track, init);
      } catch (error) {
        // A browser without simulcast refuses the encodings: one layer.
        transceiver = pc.addTransceiver(track, { direction: "sendonly" });
      }
      if (options.codec) preferCodec(transceiver, options.codec);
      pc.onicecandidate = (event) => {
        const candidate = event.candidate ? event.candidate.toJSON() : null;
        if (publication.trackSid) {
          this.sendRaw({ type: "trickle", trackSid: publication.trackSid, candidate });
        } else {
          publication.held.push(candidate);
        }
      };
      pc.onconnectionstatechange = () => {
        this.emit("connection-state", { trackSid: publication.trackSid, state: pc.connectionState });
      };
      try {
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        const sdp = pc.localDescription.sdp;
        const answer = await this.request({
          type: "publish",
          kind: "video",
          source: "camera",
          width: options.width || settings.width || 0,
          height: options.height || settings.height || 0,
          simulcast: /\r?\na=simulcast:/.test(sdp),
          sdp,
        });
        publication.trackSid = answer.trackSid;
        this.publications.set(answer.trackSid, publication);
        await pc.setRemoteDescription({ type: "answer", sdp: answer.sdp });
        // The front takes a publisher's candidates once its answer named the SID.
        for (const candidate of publication.held) {
          this.sendRaw({ type: "trickle", trackSid: answer.trackSid, candidate });
        }
        publication.held = [];
        return answer.trackSid;
      } catch (error) {
        pc.close();
        throw error;
      }
    }

    unpublish(trackSid) {
      const publication = this.publications.get(trackSid);
      if (!publication) return;
      this.publications.delete(trackSid);
      publication.pc.close();
      this.sendRaw({ type: "unpublish", trackSid });
    }

    // Tells the room the track's picture stopped (or came back); the media keeps its connection.
    setMuted(trackSid, muted) {
      const publication = this.publications.get(trackSid);
      if (!publication || publication.muted === !!muted) return;
      publication.muted = !!muted;
      this.sendRaw({ type: "mute", trackSid, muted: !!muted });
    }

    setMetadata(metadata) {
      return this.send({ type: "update-metadata", metadata: String(metadata) });
    }

    // payload: text. destinations: identities or SIDs; empty for everyone else.
    sendData(topic, payload, options) {
      options = options || {};
      return this.send({
        type: "data",
        topic,
        payload: String(payload),
        destinations: options.destinations || [],
        reliable: options.reliable !== false,
      });
    }

    // Internals.

    open(resuming) {
      return new Promise((resolve, reject) => {
        let url = this.wsUrl + "/rtc?access_token=" + encodeURIComponent(this.token);
        if (resuming && this.resumeKey) url += "&resume=" + encodeURIComponent(this.resumeKey);
        let socket;
        try {
          socket = new WebSocket(url, subprotocol);
        } catch (error) {
          reject(new RoomError("connect", error.message));
          return;
        }
        this.socket = socket;
        let joined = false;
        socket.onmessage = (event) => {
          if (socket !== this.socket) return;
          this.lastInbound = Date.now();
          let message;
          try { message = JSON.parse(event.data); } catch (error) { return; }
          if (!message || typeof message.type !== "string") return;
          if (!joined) {
            if (message.type !== "join") return;
            joined = true;
            this.joined(message);
            resolve(message);
            return;
          }
          this.received(message);
        };
        socket.onclose = (event) => {
          if (socket !== this.socket) return;
          this.socket = null;
          this.stopPings();
          if (!joined) {
            reject(new RoomError("connect", "the room refused the connection (" + event.code + ")"));
            return;
          }
          this.dropped(event.code === 1000 || event.code === 1001 || event.code === 1011 ||
                       event.code === 1009 || event.code === 1013);
        };
      });
    }

    joined(message) {
      const resumed = !!message.resumed;
      this.self = message.participant;
      this.resumeKey = message.resumeKey || "";
      this.pingInterval = message.pingInterval || 5;
      this.pingTimeout = message.pingTimeout || 15;
      this.participants.clear();
      for (const participant of message.participants || []) {
        this.participants.set(participant.sid, participant);
      }
      this.resumeDeadline = 0;
      this.startPings();
      this.emit(resumed ? "resumed" : "join", message);
    }

    received(message) {
      switch (message.type) {
        case "participant-joined":
          this.participants.set(message.participant.sid, message.participant);
          break;
        case "participant-left":
          this.participants.delete(message.participant.sid);
          break;
        case "trickle": {
          const publication = this.publications.get(message.trackSid);
          if (publication && message.candidate) {
            publication.pc.addIceCandidate(message.candidate).catch(() => {});
          }
          break;
        }
        case "leave":
          this.closed = true;
          this.stopPings();
          this.closePublications();
          this.failPending(new RoomError("left", message.reason));
          this.emit("disconnected", { reason: message.reason || "left" });
          return;
        case "pong":
          return;
        default:
          break;
      }
      if (message.rid !== undefined && this.pending.has(message.rid)) {
        const waiter = this.pending.get(message.rid);
        this.pending.delete(message.rid);
        if (message.type === "error") waiter.reject(new RoomError(message.code, message.message));
        else waiter.resolve(message);
        return;
      }
      if (message.type === "data" && message.topic === undefined) return;
      this.emit(message.type, message);
    }

    // A socket ended without "leave": resume within the front's window, else the session is over.
    async dropped(final) {
      if (this.closed) return;
      if (final || !this.resumeKey) {
        this.over("disconnected");
        return;
      }
      if (!this.resumeDeadline) this.resumeDeadline = Date.now() + this.resumeWindowMs;
      this.emit("reconnecting", {});
      let pause = 250;
      while (!this.closed && Date.now() < this.resumeDeadline) {
        try {
          await this.open(true);
          return;
        } catch (error) {
          await new Promise((done) => setTimeout(done, pause));
          pause = Math.min(pause * 2, 2000);
        }
      }
      if (!this.closed) this.over("disconnected");
    }

    over(reason) {
      this.closed = true;
      this.closePublications();
      this.failPending(new RoomError("disconnected", reason));
      this.emit("disconnected", { reason });
    }

    request(message) {
      const rid = this.nextRid++;
      return new Promise((resolve, reject) => {
        this.pending.set(rid, { resolve, reject });
        if (!this.send(Object.assign({ rid }, message))) {
          this.pending.delete(rid);
          reject(new RoomError("disconnected", "not connected"));
        }
      });
    }

    send(message) {
      if (!this.connected) return false;
      return this.sendRaw(message);
    }

    sendRaw(message) {
      if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
      this.socket.send(JSON.stringify(message));
      return true;
    }

    startPings() {
      this.stopPings();
      this.lastInbound = Date.now();
      this.pingTimer = setInterval(() => {
        if (Date.now() - this.lastInbound > this.pingTimeout * 1000) {
          // Silent for too long: drop the socket and resume.
          const socket = this.socket;
          this.socket = null;
          this.stopPings();
          if (socket) socket.close();
          this.dropped(false);
          return;
        }
        this.sendRaw({ type: "ping", ts: Date.now() });
      }, this.pingInterval * 1000);
    }

    stopPings() {
      if (this.pingTimer) clearInterval(this.pingTimer);
      this.pingTimer = null;
    }

    closePublications() {
      for (const publication of this.publications.values()) publication.pc.close();
      this.publications.clear();
    }

    failPending(error) {
      for (const waiter of this.pending.values()) waiter.reject(error);
      this.pending.clear();
    }

    emit(type, detail) {
      this.dispatchEvent(new CustomEvent(type, { detail }));
    }
  }

  // Offers only the codec's entries and the repair ones (retransmission, redundancy): the media
  // server answers with the first codec of its own list that an offer holds.
  function preferCodec(transceiver, mimeType) {
    if (!transceiver.setCodecPreferences || !global.RTCRtpSender.getCapabilities) return;
    const codecs = global.RTCRtpSender.getCapabilities("video").codecs;
    const wanted = mimeType.toLowerCase();
    const repair = ["video/rtx", "video/red", "video/ulpfec", "video/flexfec-03"];
    const first = codecs.filter((codec) => codec.mimeType.toLowerCase() === wanted);
    if (!first.length) return;
    const rest = codecs.filter((codec) => repair.includes(codec.mimeType.toLowerCase()));
    transceiver.setCodecPreferences(first.concat(rest));
  }

  LumetraRoom.RoomError = RoomError;
  global.LumetraRoom = LumetraRoom;
})(typeof window !== "undefined" ? window : globalThis);
