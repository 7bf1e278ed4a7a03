"""A WebSocket peer of the control server on the websockets package (Debian's python3).

    ws_peer.py FOLDER SCENARIO PORT [TOKEN]

Prints one JSON object a line (flushed) as it goes: {"report": name, "value": ...} for what it
saw, {"advance": seconds, "step": n} when the test should move the server's virtual clock, and
then waits for the test's file FOLDER/advanced-n. Exits 0 when the scenario ran to its end; a
scenario that cannot go on raises, which ends it with status 1.
"""

import asyncio
import json
import os
import sys

import websockets
import websockets.client
import websockets.exceptions


def emit(**fields):
    print(json.dumps(fields), flush=True)


def report(name, value):
    emit(report=name, value=value)


class Clock:
    folder = "."
    steps = 0


async def advance(seconds):
    """Has the test move the server's clock, and waits until it has."""
    Clock.steps += 1
    emit(advance=seconds, step=Clock.steps)
    marker = os.path.join(Clock.folder, f"advanced-{Clock.steps}")
    while not os.path.exists(marker):
        await asyncio.sleep(0.001)


class Peer:
    def __init__(self, port, token):
        self.uri = f"ws://127.0.0.1:{port}/ws"
        self.headers = {"Authorization": f"Bearer {token}"} if token else {}

    def connect(self, **options):
        return websockets.connect(self.uri, extra_headers=self.headers, max_size=None,
                                  ping_interval=None, open_timeout=10, close_timeout=10,
                                  **options)


def command(kind, ident, **fields):
    return json.dumps({"sv": 1, "id": ident, "type": kind, **fields})


async def reply(ws, skip=("state.changed",)):
    """The next message that is not an event of the skipped types."""
    while True:
        message = json.loads(await ws.recv())
        if message.get("type") not in skip:
            return message


async def session(peer):
    """The command round: hello, subscribe, a parameter set and its event, a replay, limits."""
    async with peer.connect() as ws:
        await ws.send(command("hello", "h", client={"name": "py", "role": "controller"}))
        report("hello", await reply(ws))
        await ws.send(command("subscribe", "s", topics=["state.changed"]))
        report("subscribed", json.loads(await ws.recv()))
        report("initial", json.loads(await ws.recv()))

        set_gain = command("param.set", "w1", path="visual.viz-a.gain", value=1.5)
        await ws.send(set_gain)
        first = await ws.recv()
        report("setReply", json.loads(first))
        await advance(0.1)  # the hub's broadcast window
        report("changed", json.loads(await ws.recv()))
        await ws.send(set_gain)
        report("repeatSame", await ws.recv() == first)
        await advance(0)  # lets the test count the runs

    # A fresh connection over its own limit within one virtual second; "ping" still answered.
    async with peer.connect() as ws:
        for i in range(201):
            await ws.send(command("discover.request", f"d{i}"))
        await ws.send(command("ping", "p"))
        replies = [await reply(ws) for _ in range(202)]
        report("connectionLimit", {"lastServed": replies[199]["type"], "refused": replies[200],
                                   "ping": replies[201]["type"]})

    # Across connections: two fill the shared window, a third is refused.
    await advance(2)
    async with peer.connect() as a, peer.connect() as b, peer.connect() as c:
        for ws, prefix in ((a, "a"), (b, "b")):
            for i in range(200):
                await ws.send(command("discover.request", f"{prefix}{i}"))
        for ws in (a, b):
            for _ in range(200):
                await reply(ws)
        await c.send(command("discover.request", "c0"))
        report("aggregateLimit", await reply(c))


async def frames(peer):
    """Frame sizes, control frames, fragments and the closing handshake (echo server)."""
    async with peer.connect() as ws:
        same = []
        for size in (100, 1000, 70000, 1048576):  # 7-, 16- and 64-bit lengths, the cap
            text = "x" * size
            await ws.send(text)
            same.append(await ws.recv() == text)
        report("echoed", same)
        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 10)
        report("pong", True)
        await ws.close(1000)
        report("closed", [ws.close_code, ws.close_reason])

    for name, payload in (("overCap", "y" * 1048577), ("fragmented", ["part", "s"])):
        async with peer.connect() as ws:
            try:
                await ws.send(payload)
                await ws.recv()
                report(name, "answered")
            except websockets.exceptions.ConnectionClosed:
                report(name, [ws.close_code, ws.close_reason])


class CountingPongs(websockets.client.WebSocketClientProtocol):
    async def pong(self, data=b""):
        await super().pong(data)
        report("pongSent", True)


async def silent(peer):
    """Says hello, then only answers the server's pings until the server closes."""
    async with peer.connect(create_protocol=CountingPongs) as ws:
        await ws.send(command("hello", "h", client={"name": "py", "role": "observer"}))
        report("hello", (await reply(ws))["type"])
        await ws.wait_closed()
        report("closed", [ws.close_code, ws.close_reason])


async def cap(peer):
    """Opens sessions until one is refused; reports how many opened and the refusal."""
    held = []
    try:
        for _ in range(40):
            try:
                held.append(await peer.connect())
            except websockets.exceptions.InvalidStatusCode as refused:
                report("refused", {"opened": len(held), "status": refused.status_code})
                return
        report("refused", {"opened": len(held), "status": None})
    finally:
        for ws in held:
            await ws.close()


async def upgrade(peer):
    """One upgrade: its status, 101 when the session opened."""
    try:
        ws = await peer.connect()
        await ws.close()
        report("status", 101)
    except websockets.exceptions.InvalidStatusCode as error:
        report("status", error.status_code)


async def operator(peer):
    """A remote glide, then the operator's hand in the application: the changed paths seen."""
    async with peer.connect() as ws:
        await ws.send(command("hello", "h", client={"name": "py", "role": "controller"}))
        await reply(ws)
        await ws.send(command("subscribe", "s", topics=["state.changed"]))
        await ws.recv()
        await ws.recv()  # the first state
        await ws.send(command("param.set", "glide", path="visual.viz-a.gain", value=2.0,
                              ramp={"durationMs": 2000, "curve": "linear"}))
        report("glideReply", await reply(ws))
        await advance(0.5)  # the operator moves the slider
        await advance(2.5)  # the glide's time passes; a preset is applied
        await advance(0.1)  # the broadcast window
        changed = []
        try:
            while True:
                message = json.loads(await asyncio.wait_for(ws.recv(), 1))
                if message.get("type") == "state.changed":
                    changed.extend(message.get("changed", []))
        except asyncio.TimeoutError:
            pass
        report("changed", changed)


SCENARIOS = {"session": session, "frames": frames, "silent": silent, "cap": cap,
             "upgrade": upgrade, "operator": operator}


def main():
    Clock.folder, scenario, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    token = sys.argv[4] if len(sys.argv) > 4 else None
    asyncio.run(SCENARIOS[scenario](Peer(port, token)))


if __name__ == "__main__":
    main()
