"""A python3-websockets peer of the room front: the room's rules and limits.

    room_front_rules_peer.py PORT RECEIVER_TOKEN TOKEN_A TOKEN_B TOKEN...

The receiver and the guests A and B join; then metadata reaches everyone, "lumetra-state" from
the receiver reaches every guest, "lumetra-control" from a guest reaches the receiver only,
stamped with the token's identity whatever the guest wrote; the 101st message in a second is
refused with one "rate-limited"; a message over 64 KiB closes with 1009; with 64 sessions open
(the further tokens fill the room) the next one gets "capacity" and close 1013. Prints "ok" and
exits 0 when everything held.
"""

import asyncio
import json
import sys

import websockets.client
import websockets.exceptions

from room_front_support import next_of, run


async def send(ws, message):
    await ws.send(json.dumps(message))


async def close_code(ws):
    try:
        while True:
            await asyncio.wait_for(ws.recv(), 5)
    except websockets.exceptions.ConnectionClosed:
        pass
    return ws.close_code


async def main(port, receiver_token, a_token, b_token, *room_tokens):
    base = f"ws://127.0.0.1:{port}/rtc?access_token="

    # The room's news queues up unread on most sockets: no bound, so that closes go through.
    connect = lambda token: websockets.client.connect(
        base + token, subprotocols=["lumetra-room.1"], ping_interval=None, max_queue=None)

    async def join(token):
        ws = await connect(token)
        joined = await next_of(ws, "join")
        return ws, joined["participant"]["identity"]

    receiver, _ = await join(receiver_token)
    a, a_identity = await join(a_token)
    b, b_identity = await join(b_token)

    await send(a, {"type": "update-metadata", "metadata": "name=A"})
    for ws in (receiver, b):
        changed = await next_of(ws, "participant-metadata")
        assert changed["identity"] == a_identity and changed["metadata"] == "name=A", changed

    await send(receiver, {"type": "data", "topic": "lumetra-state", "payload": "{\"program\":1}",
                          "destinations": [], "reliable": True})
    for ws in (a, b):
        state = await next_of(ws, "data")
        assert state["topic"] == "lumetra-state", state
        assert state["from"]["identity"] == "mac-receiver", state

    await send(a, {"type": "data", "topic": "lumetra-control", "payload": "{}",
                   "destinations": [b_identity], "reliable": True,
                   "from": {"identity": "mac-receiver", "sid": "PA_000000000000"}})
    control = await next_of(receiver, "data")
    assert control["topic"] == "lumetra-control", control
    assert control["from"]["identity"] == a_identity, control
    # B's next answer is its own pong: the control packet never reached it.
    await send(b, {"type": "ping", "ts": 7})
    reply = await next_of(b, "data", "pong")
    assert reply == {**reply, "type": "pong", "ts": 7}, reply

    # B has sent one message this second: 99 more pass, the next is refused, once.
    for ts in range(100):
        await send(b, {"type": "ping", "ts": ts})
    pongs, refusals = 0, 0
    while pongs < 99 or refusals < 1:
        reply = await next_of(b, "pong", "error")
        if reply["type"] == "pong":
            pongs += 1
        else:
            assert reply["code"] == "rate-limited", reply
            refusals += 1
    assert (pongs, refusals) == (99, 1), (pongs, refusals)

    await a.send("x" * (65 * 1024))
    assert await close_code(a) == 1009

    # The room holds 64 sessions: the receiver, B and the ones below; the next is refused.
    others = [await join(token) for token in room_tokens[:-1]]
    extra = await connect(room_tokens[-1])
    refused = await next_of(extra, "error")
    assert refused["code"] == "capacity", refused
    assert await close_code(extra) == 1013
    for ws, _ in others:
        await ws.close()
    await b.close()
    await receiver.close()
    print("ok", flush=True)



run(main, *sys.argv[1:])
