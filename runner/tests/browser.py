"""Debian's chromium, headless, driven over the DevTools protocol on a pair
of pipes (--remote-debugging-pipe): no port, no server, no package beyond
the browser and Python's standard library. The page tests and the page's
benchmark both drive it through this.

Every step waits for the browser's own answer to it, never for a time: a
click is dispatched as real mouse events, and the page's handlers have run
when the answer comes."""

import base64
import json
import os
import shutil
import subprocess
import tempfile

# The browser itself rather than Debian's launcher script, which adds
# nothing headless needs; the launcher where it is not found.
CANDIDATES = ("/usr/lib/chromium/chromium", "chromium")


def executable():
    for name in CANDIDATES:
        found = shutil.which(name)
        if found:
            return found
    return None


class BrowserError(Exception):
    pass


class Browser:
    """One headless browser with one tab. events: every event the tab sent,
    in order, as (method, params)."""

    def __init__(self, width=1280, height=900):
        program = executable()
        if not program:
            raise BrowserError("no chromium: install Debian's chromium package (scripts/packages.sh names it)")
        self.profile = tempfile.mkdtemp(prefix="kelorun-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def onto_3_and_4():
            # Copied out of the way first: either pipe may be on 3 or 4 already.
            reading, writing = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        command = [program, "--headless", "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check",
                   "--disable-gpu", "--disable-dev-shm-usage", "--disable-extensions", "--disable-background-networking", "--disable-sync",
                   "--disable-component-update", "--mute-audio", "--hide-scrollbars",
                   f"--user-data-dir={self.profile}", f"--window-size={width},{height}", "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # the sandbox refuses root, as CI is
        # pass_fds keeps fds 3 and 4 past the closing of the rest, which
        # comes after preexec_fn has put the pipes there.
        self.process = subprocess.Popen(command, preexec_fn=onto_3_and_4, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        try:
            target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
            self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                     session=False)["sessionId"]
            for domain in ("Page", "Runtime", "Network", "Log"):
                self.call(f"{domain}.enable")
            self.call("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        except BaseException:
            self.close()  # a browser that would not start leaves neither a process nor its profile
            raise

    def message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise BrowserError(f"chromium went away (exit status {self.process.poll()})")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=True):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            request["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(request).encode() + b"\0")
        while True:
            answer = self.message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self.events.append((answer["method"], answer.get("params", {})))

    def wait_for(self, method):
        """The next event of this name, or one that came already."""
        for index, (name, params) in enumerate(self.events):
            if name == method:
                del self.events[index]
                return params
        while True:
            answer = self.message()
            if answer.get("method") == method:
                return answer.get("params", {})
            if "method" in answer:
                self.events.append((answer["method"], answer.get("params", {})))

    def open(self, path, dark=False):
        self.events.clear()
        self.call("Emulation.setEmulatedMedia",
                  {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression):
        """The expression's value in the page (a promise's, awaited); a
        script error in it is raised here."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression[:80]}...: {result['exceptionDetails'].get('exception', {})}")
        return result["result"].get("value")

    def click(self, selector):
        """A real mouse click in the middle of the element, as a person's."""
        box = self.evaluate(f"""(() => {{
            const node = document.querySelector({json.dumps(selector)});
            if (!node) return null;
            node.scrollIntoView({{block: "center"}});
            const r = node.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()""")
        if box is None:
            raise BrowserError(f"nothing matches {selector}")
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                   "clickCount": 1})

    def key(self, key, code=None, text=None, virtual=None):
        """One key pressed and released where the focus is."""
        down = {"type": "keyDown", "key": key, "code": code or key}
        if text is not None:
            down.update(type="keyDown", text=text, unmodifiedText=text)
        if virtual is not None:
            down["windowsVirtualKeyCode"] = down["nativeVirtualKeyCode"] = virtual
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {**down, "type": "keyUp", "text": "", "unmodifiedText": ""})

    def type_text(self, text):
        self.call("Input.insertText", {"text": text})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": False})["data"]
        with open(path, "wb") as file:
            file.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except (BrowserError, OSError, ValueError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self.to_browser, self.from_browser):
            os.close(fd)
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
