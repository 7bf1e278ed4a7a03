"""A python3-websockets peer of the room front.

    room_front_peer.py PORT RECEIVER_TOKEN GUEST_TOKEN

Joins the receiver, then the guest twice under one identity, and checks what each sees: the
new session joins before the old one leaves, control data from the guest reaches the receiver
only, stamped with the token's identity. Prints "ok" and exits 0 when everything held.
"""

import asyncio
import json
import sys

import websockets.client

from room_front_support import next_of, run


async def main(port, receiver_token, guest_token):
    base = f"ws://127.0.0.1:{port}/rtc?access_token="
    connect = lambda token: websockets.client.connect(
        base + token, subprotocols=["lumetra-room.1"], ping_interval=None)
    async with connect(receiver_token) as receiver:
        assert receiver.subprotocol == "lumetra-room.1"
        await next_of(receiver, "join")
        async with connect(guest_token) as first:
            first_join = await next_of(first, "join")
            await next_of(receiver, "participant-joined")
            async with connect(guest_token) as second:
                second_join = await next_of(second, "join")
                joined = json.loads(await asyncio.wait_for(receiver.recv(), 5))
                left = json.loads(await asyncio.wait_for(receiver.recv(), 5))
                assert joined["type"] == "participant-joined", joined
                assert joined["participant"]["sid"] == second_join["participant"]["sid"]
                assert left["type"] == "participant-left", left
                assert left["participant"]["sid"] == first_join["participant"]["sid"]
                assert left["reason"] == "duplicate-identity"
                leave = await next_of(first, "leave")
                assert leave["reason"] == "duplicate-identity"
                await second.send(json.dumps({
                    "type": "data", "topic": "lumetra-control", "payload": "{}",
                    "from": {"identity": "mac-receiver"}}))
                data = await next_of(receiver, "data")
                assert data["from"]["identity"] == second_join["participant"]["identity"]
                await second.send(json.dumps({"type": "ping", "ts": 5}))
                assert (await next_of(second, "pong"))["ts"] == 5
    print("ok", flush=True)


run(main, *sys.argv[1:4])
