"""What the python3-websockets peers of the room front share."""

import asyncio
import json
import os
import sys
import traceback


async def next_of(ws, *kinds, seconds=5):
    """The next message of one of the kinds, the others read past."""
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), seconds))
        if message["type"] in kinds:
            return message


def run(main, *arguments):
    """Runs the peer; a failed check ends the program at once, without waiting for the open
    sockets' closes."""
    async def checked():
        try:
            await main(*arguments)
        except BaseException:
            traceback.print_exc()
            sys.stderr.flush()
            os._exit(1)

    asyncio.run(checked())
