#!/usr/bin/python3
"""get_voice_test.py TOOL — fayin-get-voice as a user runs it: a real voice from the model hub
into a fresh XDG_DATA_HOME, checked against the hub's own listing; and, against a local server
standing in for the hub (HF_ENDPOINT), every way a fetch can go wrong leaving nothing half
written."""
import hashlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest

TOOL = sys.argv.pop(1) if len(sys.argv) > 1 else None
REPO = "rhasspy/piper-voices"
SMALLEST = "en_US-ljspeech-medium"  # 63.5 MB, the size of en_US-john-medium; en_GB-cori-high is 114 MB
SMALLEST_DIR = "en/en_US/ljspeech/medium"
PINNED_REVISION = "787e2bde51f316fdd6727dbe37b765f37c766413"


def run(*args, env=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    environment.update(env or {})
    return subprocess.run([sys.executable, TOOL, *args], env=environment, capture_output=True,
                          text=True, timeout=600)


def files_in(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder) for d, _, names in os.walk(folder) for n in names)


class FakeHub:
    """A hub on loopback: path -> bytes; a path in `cut` sends its length but half its body."""

    def __init__(self, files, cut=()):
        hub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = hub.files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2] if self.path in hub.cut else body)
                hub.served.append(self.path)

            def log_message(self, *args):
                pass

        self.files, self.cut, self.served = files, set(cut), []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def resolve(revision, directory, name, suffix):
    return f"/{REPO}/resolve/{revision}/{directory}/{name}{suffix}"


class RealHub(unittest.TestCase):
    def test_fetches_a_served_voice_checked_against_the_hub_and_keeps_it_offline(self):
        with tempfile.TemporaryDirectory() as home:
            result = run(SMALLEST, env={"XDG_DATA_HOME": home})
            self.assertEqual(result.returncode, 0, result.stderr)
            folder = os.path.join(home, "fayin", "voices", SMALLEST)
            self.assertEqual(files_in(folder), [f"{SMALLEST}.onnx", f"{SMALLEST}.onnx.json"])

            # The hub's own listing, a source apart from the sums the command pins.
            import urllib.request
            endpoint = os.environ.get("HF_ENDPOINT", "https://huggingface.co").rstrip("/")
            with urllib.request.urlopen(f"{endpoint}/api/models/{REPO}/tree/{PINNED_REVISION}/{SMALLEST_DIR}",
                                        timeout=60) as reply:
                listing = {os.path.basename(e["path"]): e for e in json.load(reply)}
            model = os.path.join(folder, f"{SMALLEST}.onnx")
            with open(model, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), listing[f"{SMALLEST}.onnx"]["lfs"]["oid"])
            with open(f"{model}.json", "rb") as f:
                settings = f.read()
            blob = hashlib.sha1(b"blob %d\0" % len(settings) + settings).hexdigest()
            self.assertEqual(blob, listing[f"{SMALLEST}.onnx.json"]["oid"])
            self.assertEqual(json.loads(settings)["audio"]["sample_rate"], 22050)
            self.assertEqual(os.stat(model).st_mode & 0o777, 0o644 & ~current_umask())

            # Present and matching its pinned sums, a voice needs no hub at all.
            again = run(SMALLEST, env={"XDG_DATA_HOME": home, "HF_ENDPOINT": "http://127.0.0.1:9"})
            self.assertEqual(again.returncode, 0, again.stderr)
            self.assertIn("already in", again.stdout)

    def test_a_voice_the_hub_does_not_serve_is_named_in_the_error(self):
        with tempfile.TemporaryDirectory() as voices:
            result = run("--dir", voices, "zh_CN-huayan-medium")
            self.assertEqual(result.returncode, 1)
            self.assertIn("zh_CN-huayan-medium is not on the hub", result.stderr)
            self.assertIn("404", result.stderr)
            self.assertEqual(os.listdir(voices), [])


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class Failures(unittest.TestCase):
    def fetch(self, hub_files, names, cut=(), env=None):
        hub = FakeHub(hub_files, cut)
        self.addCleanup(hub.close)
        voices = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", voices]))
        result = run("--dir", voices, *names, env={"HF_ENDPOINT": hub.url, **(env or {})})
        return result, voices, hub

    def test_refused_fetches_leave_nothing(self):
        settings = resolve(PINNED_REVISION, SMALLEST_DIR, SMALLEST, ".onnx.json")
        cases = [
            # what the hub sends for the voice's settings, the part of what the user is told
            ("the right size, other bytes", {settings: b"x" * 4972}, (), "has SHA256 "),
            ("cut off half-way", {settings: b"x" * 4972}, {settings}, "(cut off?)"),
            ("too short", {settings: b"{}"}, (), "sent 2 bytes, not the 4972 expected"),
            ("too long", {settings: b"x" * 5000}, (), "sends more than the 4972 bytes expected"),
        ]
        for what, files, cut, message in cases:
            with self.subTest(what):
                result, voices, _ = self.fetch(files, [SMALLEST], cut)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertIn("not installed", result.stderr)
                self.assertEqual(files_in(voices), [])

    def test_names_that_are_no_voice_reach_neither_a_path_nor_the_hub(self):
        for name in ["../../etc/passwd", "en_US-x-medium/../../y", "en_US-ljspeech-medium.onnx", "-", ""]:
            with self.subTest(name):
                result, voices, hub = self.fetch({}, ["--", name])
                self.assertEqual(result.returncode, 1)
                self.assertIn("is not a piper voice name", result.stderr)
                self.assertEqual((os.listdir(voices), hub.served), ([], []))

    def test_unreachable_or_offline_hub(self):
        with tempfile.TemporaryDirectory() as voices:
            closed = run("--dir", voices, SMALLEST, env={"HF_ENDPOINT": "http://127.0.0.1:9"})
            offline = run("--dir", voices, SMALLEST, env={"HF_HUB_OFFLINE": "1"})
            self.assertEqual((closed.returncode, offline.returncode), (1, 1))
            self.assertIn("could not reach the hub", closed.stderr)
            self.assertIn("HF_HUB_OFFLINE is set", offline.stderr)
            self.assertEqual(os.listdir(voices), [])

    def test_a_voice_it_does_not_pin_is_checked_against_the_hub_listing(self):
        name, directory, revision = "de_DE-test-low", "de/de_DE/test/low", "a" * 40
        model, settings = os.urandom(3000), b'{"audio": {"sample_rate": 16000}}'
        blob = hashlib.sha1(b"blob %d\0" % len(settings) + settings).hexdigest()
        listing = [
            {"type": "file", "path": f"{directory}/{name}.onnx", "size": len(model), "oid": "0" * 40,
             "lfs": {"oid": hashlib.sha256(model).hexdigest(), "size": len(model)}},
            {"type": "file", "path": f"{directory}/{name}.onnx.json", "size": len(settings), "oid": blob},
        ]
        files = {
            f"/api/models/{REPO}/revision/main": json.dumps({"sha": revision}).encode(),
            f"/api/models/{REPO}/tree/{revision}/{directory}": json.dumps(listing).encode(),
            resolve(revision, directory, name, ".onnx.json"): settings,
            resolve(revision, directory, name, ".onnx"): model,
        }
        result, voices, _ = self.fetch(files, [name])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(voices, name, f"{name}.onnx"), "rb") as f:
            self.assertEqual(f.read(), model)
        self.assertIn("checked against the hub's SHA-256", result.stdout)
        self.assertIn("checked against the hub's git id", result.stdout)

        # Its settings come and check, but the model differs from the listing or is missing:
        # the settings are not installed alone.
        changed = model[:-1] + bytes([model[-1] ^ 1])
        for what, served, message in [("changed", changed, "not installed"), ("missing", None, "404")]:
            with self.subTest(what):
                files[resolve(revision, directory, name, ".onnx")] = served
                result, voices, _ = self.fetch({k: v for k, v in files.items() if v is not None}, [name])
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(files_in(voices), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
