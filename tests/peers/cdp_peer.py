"""Drives the one page of a headless Chromium over its DevTools port (Debian's python3).

    cdp_peer.py PORT eval EXPRESSION   prints the expression's value as JSON (promises awaited)
    cdp_peer.py PORT close             closes the page as a person closes the tab

Exits 0 when it did what was asked; 1 with the reason on standard error otherwise.
"""

import asyncio
import json
import sys
import urllib.request

import websockets.client


def page_target(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as answer:
        targets = json.load(answer)
    pages = [target for target in targets if target.get("type") == "page"]
    if not pages:
        raise RuntimeError(f"no page among {targets}")
    return pages[0]


async def call(url, method, params):
    async with websockets.client.connect(url, max_size=None, open_timeout=10) as socket:
        await socket.send(json.dumps({"id": 1, "method": method, "params": params}))
        while True:
            message = json.loads(await asyncio.wait_for(socket.recv(), 10))
            if message.get("id") == 1:
                return message


def main():
    port, command = sys.argv[1], sys.argv[2]
    target = page_target(port)
    if command == "eval":
        answer = asyncio.run(call(target["webSocketDebuggerUrl"], "Runtime.evaluate", {
            "expression": sys.argv[3], "returnByValue": True, "awaitPromise": True}))
        result = answer.get("result", {})
        if "error" in answer or "exceptionDetails" in result:
            raise RuntimeError(json.dumps(answer))
        print(json.dumps(result["result"].get("value")), flush=True)
    elif command == "close":
        # Page.close runs the page's unload handlers, as closing the tab does.
        answer = asyncio.run(call(target["webSocketDebuggerUrl"], "Page.close", {}))
        if "error" in answer:
            raise RuntimeError(json.dumps(answer))
    else:
        raise RuntimeError("unknown command " + command)


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # the reason goes to the test's failure message
        print(f"{type(error).__name__}: {error}", file=sys.stderr, flush=True)
        sys.exit(1)
