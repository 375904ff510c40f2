"""Headless Chromium driven over its debugging pipe: no network port and no
Python packages beyond the standard library. Used by the browser test (real
key presses, print and colour emulation) and the page benchmark."""

import fcntl
import json
import os
import select
import subprocess
from pathlib import Path

# Resolves after the next frame has been painted.
NEXT_FRAME = "new Promise(function (r) { requestAnimationFrame(function () { setTimeout(r, 0); }); })"


class Chromium:
    """Headless Chromium driven over --remote-debugging-pipe: JSON messages,
    each ended by NUL, on file descriptors 3 (to it) and 4 (from it)."""

    TIMEOUT = 300

    def __init__(self, chromium: str, profile: Path, size: str):
        to_child, self.writer = os.pipe()
        self.reader, from_child = os.pipe()

        def wire():
            high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_child, from_child)]
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--disable-smooth-scrolling", f"--window-size={size}", f"--user-data-dir={profile}",
             "--remote-debugging-pipe", "about:blank"],
            preexec_fn=wire, pass_fds=(3, 4), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child)
        os.close(from_child)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def message(self) -> dict:
        while b"\0" not in self.buffer:
            if not select.select([self.reader], [], [], self.TIMEOUT)[0]:
                raise RuntimeError(f"chromium sent nothing for {self.TIMEOUT} s")
            chunk = os.read(self.reader, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method: str, params=None, session=False) -> dict:
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = self.session
        os.write(self.writer, json.dumps(request).encode() + b"\0")
        while True:
            reply = self.message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def wait_event(self, method: str):
        while True:
            for event in self.events:
                if event.get("method") == method:
                    self.events.remove(event)
                    return event
            self.events.append(self.message())

    def evaluate(self, expression: str):
        result = self.call("Runtime.evaluate", {"expression": expression.replace("NEXT_FRAME", NEXT_FRAME),
                                                "awaitPromise": True, "returnByValue": True}, session=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"page error: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, page: Path):
        """Loads the page and returns once its load event has fired."""
        self.events.clear()
        self.call("Page.navigate", {"url": page.as_uri()}, session=True)
        self.wait_event("Page.loadEventFired")

    # The key codes Chromium needs besides the key's name.
    KEY_CODES = {"ArrowDown": 40, "ArrowUp": 38, "PageDown": 34, "PageUp": 33, "End": 35, "Home": 36}

    def press(self, key: str):
        """A real key press, as from the keyboard: default actions such as
        scrolling happen."""
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key,
                                                 "windowsVirtualKeyCode": self.KEY_CODES[key]}, session=True)
        self.evaluate(NEXT_FRAME)

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


