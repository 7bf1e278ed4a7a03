"""Writes successive receive-side getStats() reports of a real browser as a JSON fixture.

    getstats_fixture.py OUTPUT.json [CHROMIUM]

Headless Chromium sends its fake camera (30 frames a second) over a loopback pair of RTCPeerConnections in one page
and collects, once a second for four seconds after five seconds of decoded frames (the sender's
bandwidth estimate has ramped up by then), the receiving
connection's "inbound-rtp" video entry and its nominated "candidate-pair", with the report's
own timestamps (milliseconds). The page posts them back to this script's local server, which
writes them as {"browser": ..., "reports": [{"inbound-rtp": {...}, "candidate-pair": {...}}]}.
"""

import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

PAGE = """<!doctype html><meta charset="utf-8"><title>getStats</title><script>
const wait = (ms) => new Promise((done) => setTimeout(done, ms));
async function pick(pc) {
  const stats = await pc.getStats();
  let inbound = null, pair = null;
  stats.forEach((entry) => {
    if (entry.type === "inbound-rtp" && entry.kind === "video") inbound = entry;
    if (entry.type === "candidate-pair" && entry.nominated) pair = entry;
  });
  return {"inbound-rtp": inbound, "candidate-pair": pair};
}
async function run() {
  const media = await navigator.mediaDevices.getUserMedia(
      {video: {width: 1280, height: 720, frameRate: 30}});
  const sender = new RTCPeerConnection(), receiver = new RTCPeerConnection();
  sender.onicecandidate = (e) => e.candidate && receiver.addIceCandidate(e.candidate);
  receiver.onicecandidate = (e) => e.candidate && sender.addIceCandidate(e.candidate);
  media.getTracks().forEach((track) => sender.addTrack(track, media));
  await sender.setLocalDescription(await sender.createOffer());
  await receiver.setRemoteDescription(sender.localDescription);
  await receiver.setLocalDescription(await receiver.createAnswer());
  await sender.setRemoteDescription(receiver.localDescription);
  for (let i = 0; i < 300; ++i) {
    const first = await pick(receiver);
    if (first["inbound-rtp"] && first["inbound-rtp"].framesDecoded > 150) break;
    await wait(100);
  }
  const reports = [];
  for (let i = 0; i < 4; ++i) {
    await wait(1000);
    reports.push(await pick(receiver));
  }
  await fetch("/reports", {method: "POST", body: JSON.stringify(
      {browser: navigator.userAgent, reports})});
}
run().catch((error) => fetch("/reports", {method: "POST", body: JSON.stringify(
    {error: String(error)})}));
</script>"""


def main(output, chromium="/usr/bin/chromium"):
    received = {}
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = PAGE.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            received.update(json.loads(self.rfile.read(length)))
            self.send_response(204)
            self.end_headers()
            done.set()

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with tempfile.TemporaryDirectory() as profile:
        browser = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--use-fake-device-for-media-stream=fps=30", "--use-fake-ui-for-media-stream",
             "--user-data-dir=" + profile, f"http://127.0.0.1:{server.server_port}/"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not done.wait(60):
                sys.exit("no reports from the browser within 60 s")
        finally:
            browser.terminate()
            browser.wait(10)
    server.shutdown()
    if "error" in received:
        sys.exit("the page failed: " + received["error"])
    with open(output, "w") as file:
        json.dump(received, file, indent=1, sort_keys=True)
        file.write("\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
