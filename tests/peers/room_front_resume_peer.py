"""A python3-websockets peer of the room front: a dropped socket and its resume.

    room_front_resume_peer.py PORT RECEIVER_TOKEN GUEST_TOKEN

The guest publishes, then its socket is cut without a close; it comes back with its resume key
and has the same SID and publication, while the receiver heard of no departure. Cut again, it
prints "dropped" and waits: once the test has moved the front's clock past the resume window,
the receiver sees "participant-left" with "disconnected". Prints "ok" and exits 0 when
everything held.
"""

import asyncio
import json
import sys

import websockets.client

from room_front_support import next_of, run


async def main(port, receiver_token, guest_token):
    base = f"ws://127.0.0.1:{port}/rtc?access_token="
    connect = lambda query: websockets.client.connect(
        base + query, subprotocols=["lumetra-room.1"], ping_interval=None)

    receiver = await connect(receiver_token)
    await next_of(receiver, "join")
    guest = await connect(guest_token)
    joined = await next_of(guest, "join")
    sid = joined["participant"]["sid"]
    await guest.send(json.dumps({"type": "publish", "rid": 1, "kind": "video",
                                 "source": "camera", "width": 1280, "height": 720, "sdp": "o"}))
    track = (await next_of(guest, "publish-answer"))["trackSid"]
    await next_of(receiver, "track-published")

    guest.transport.abort()
    back = await connect(guest_token + "&resume=" + joined["resumeKey"])
    resumed = await next_of(back, "join")
    assert resumed["resumed"] is True, resumed
    assert resumed["participant"]["sid"] == sid, resumed
    assert [p["trackSid"] for p in resumed["participant"]["publications"]] == [track], resumed
    # The receiver's next news is its own pong: no departure came between.
    await receiver.send(json.dumps({"type": "ping", "ts": 1}))
    reply = json.loads(await asyncio.wait_for(receiver.recv(), 5))
    assert reply["type"] == "pong", reply

    back.transport.abort()
    print("dropped", flush=True)
    left = await next_of(receiver, "participant-left", seconds=20)
    assert left["participant"]["sid"] == sid, left
    assert left["reason"] == "disconnected", left
    await receiver.close()
    print("ok", flush=True)



run(main, *sys.argv[1:4])
