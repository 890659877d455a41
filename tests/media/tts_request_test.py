"""The voice engine's request handling, run in this process against the packaged server with a stand-in engine:
slow and silent peers never hold it away from the program, the requests S1 refuses are refused, and a property
test over generated requests (seeded; GC_TTS_PROPERTY_SEED replays a failure) checks what any request may get."""

import importlib.util
import os
import random
import socket
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "resources", "tts", "server.py")

engine_spec = importlib.util.spec_from_file_location("voice_engine", SERVER)
engine_server = importlib.util.module_from_spec(engine_spec)
engine_spec.loader.exec_module(engine_server)

BOUND = 20  # seconds any wait below may take before the test fails


class StandInEngine:
    name = "stand-in"
    ready = True
    error = ""
    device = "cpu"

    def listed(self, meta):
        return True

    def speak(self, text, meta):
        return b"RIFF0000WAVE"


class Running:
    """A server on a free loopback port with the given time-outs and number of slots."""

    def __init__(self, tmp, idle=30.0, head=1.0, slots=8):
        handler = type("H", (engine_server.Handler,), {"timeout": idle, "head_timeout": head})
        self.server = engine_server.Server(("127.0.0.1", 0), handler, max_connections=slots)
        self.server.app = engine_server.App(tmp, "cpu", "ffmpeg", StandInEngine())
        self.failures = []
        self.server.handle_error = lambda request, address: self.failures.append(sys.exc_info()[1])
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05})
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=BOUND)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    def exchange(self, data, close_write=True):
        """Sends the bytes, ends the sending side and returns everything the server answered before it closed."""
        s = self.connect()
        try:
            try:
                s.sendall(data)
                if close_write:
                    s.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # refused and closed before all was sent: what it answered is still there to read
            return read_to_end(s)
        finally:
            s.close()

    def status(self, data):
        return status_of(self.exchange(data))


def read_to_end(s):
    out = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            return out
        if not chunk:
            return out
        out += chunk


def status_of(reply):
    if not reply:
        return None
    line = reply.split(b"\r\n", 1)[0].split(b" ")
    return int(line[1])


def health(host="127.0.0.1:4748"):
    return ("GET /health HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % host).encode()


def eventually(check, bound=BOUND):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.01)
    return check()


class TempDir:
    def __enter__(self):
        import tempfile
        self.dir = tempfile.TemporaryDirectory(prefix="gc-tts-req")
        return self.dir.name

    def __exit__(self, *exc):
        self.dir.cleanup()


class ServerCase(unittest.TestCase):
    idle, head, slots = 30.0, 1.0, 8

    def setUp(self):
        self.tmp = TempDir()
        self.run_ = Running(self.tmp.__enter__(), self.idle, self.head, self.slots)

    def tearDown(self):
        self.run_.stop()
        self.tmp.__exit__(None, None, None)
        self.assertEqual(self.run_.failures, [], "a request raised inside the server")


class SlowPeers(ServerCase):
    def test_a_head_dribbled_inside_the_idle_time_out_is_cut_at_the_head_deadline(self):
        # Each byte comes well inside the 30 s idle time-out; the head's own deadline (1 s) still ends it.
        stop = threading.Event()
        peers = [self.run_.connect() for _ in range(3 * self.slots)]
        closed = [False] * len(peers)

        def dribble(i, s):
            try:
                s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
                while not stop.is_set():
                    s.sendall(b"a")
                    try:
                        s.settimeout(0.2)
                        if s.recv(1024) == b"":
                            break
                    except socket.timeout:
                        continue
            except OSError:
                pass
            closed[i] = True

        threads = [threading.Thread(target=dribble, args=(i, s)) for i, s in enumerate(peers)]
        for t in threads:
            t.start()
        try:
            # While three times the engine's slots dribble, the program is still answered each time.
            for _ in range(5):
                self.assertEqual(self.run_.status(health()), 200)
            self.assertTrue(eventually(lambda: all(closed)), "a slow head kept its connection")
        finally:
            stop.set()
            for t in threads:
                t.join()
            for s in peers:
                s.close()

    def test_silent_connections_make_room_for_a_request(self):
        silent = [self.run_.connect() for _ in range(2 * self.slots)]
        try:
            for _ in range(3):
                self.assertEqual(self.run_.status(health()), 200)
        finally:
            for s in silent:
                s.close()

    def test_a_stalled_body_is_cut_at_the_same_deadline(self):
        s = self.run_.connect()
        try:
            s.sendall(b"POST /voices HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{")
            self.assertEqual(read_to_end(s), b"")  # closed without an answer, long before the idle time-out
        finally:
            s.close()

    def test_requests_being_answered_are_never_shed(self):
        # With every slot answering, a newcomer is refused rather than one of them cut.
        release = threading.Event()
        app = self.run_.server.app
        app.speak = lambda text, voice: (release.wait(BOUND), (200, b"ok", "text/plain"))[1]
        replies = [None] * self.slots

        def speak(i):
            replies[i] = self.run_.exchange(
                b"GET /speak?text=hi HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", False)

        threads = [threading.Thread(target=speak, args=(i,)) for i in range(self.slots)]
        for t in threads:
            t.start()
        serving = lambda: sum(c.state == "serving" for c in list(self.run_.server.connections))
        self.assertTrue(eventually(lambda: serving() == self.slots))
        self.assertEqual(self.run_.status(health()), 503)
        release.set()
        for t in threads:
            t.join()
        self.assertEqual([status_of(r) for r in replies], [200] * self.slots)


class Refusals(ServerCase):
    def test_hosts_and_targets(self):
        cases = [
            ("a second, hostile Host", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400),
            ("a second Host, loopback too", "GET /health HTTP/1.1\r\nHost: localhost\r\nhost: localhost\r\n\r\n", 400),
            ("absolute-form target", "GET http://evil.example/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400),
            ("absolute-form at loopback", "GET http://127.0.0.1:4748/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400),
            ("asterisk form", "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400),
            ("underscore label", "GET /health HTTP/1.1\r\nHost: a_b.localhost\r\n\r\n", 403),
            ("empty label", "GET /health HTTP/1.1\r\nHost: a..localhost:4748\r\n\r\n", 403),
            ("port out of range", "GET /health HTTP/1.1\r\nHost: localhost:99999\r\n\r\n", 403),
            ("port not a number", "GET /health HTTP/1.1\r\nHost: localhost:x\r\n\r\n", 403),
            ("a longer name", "GET /health HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n", 403),
            ("no Host", "GET /health HTTP/1.1\r\n\r\n", 403),
            ("loopback name", "GET /health HTTP/1.1\r\nHost: gc-1a2b.localhost:4748\r\n\r\n", 200),
            ("IPv6 loopback", "GET /health HTTP/1.1\r\nHost: [::1]:4748\r\n\r\n", 200),
            ("plain", "GET /health HTTP/1.1\r\nHost: LOCALHOST\r\n\r\n", 200),
        ]
        for what, request, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.run_.status(request.encode()), expected)

    def test_a_hostile_origin_on_a_local_name_is_not_allowed(self):
        origins = engine_server.AllowedOrigins([], 4747)
        for origin, allowed in [("http://localhost:4747", True), ("http://a_b.localhost:4747", False),
                                ("http://gc.localhost:4747", True), ("http://localhost:4747x", False)]:
            with self.subTest(origin):
                self.assertEqual(origins.allows(origin), allowed)


# ---- the property test ----------------------------------------------------------------------------------------

LOOPBACK = ["127.0.0.1", "localhost", "localhost:4748", "[::1]", "[::1]:1", "gc.localhost", "A-1.b.localhost:0",
            " 127.0.0.1 "]
HOSTILE = ["evil.example", "a_b.localhost", "127.0.0.1.evil.example", "localhost:65536", "[::2]", "", "localhost:",
           "-a.localhost", "a-.localhost", ".localhost", "localhost@evil.example", "127.0.0.1:80:80", "[::1",
           "xn--localhost", "evil.example#.localhost"]
GOOD_ORIGINS = ["glowcast://localhost", "http://localhost:4747", "http://127.0.0.1:4747"]
BAD_ORIGINS = ["http://evil.example", "null", "https://localhost:4747", "http://a_b.localhost:4747",
               "http://localhost:8080", "http://[::1]:4747", ""]
TARGETS = ["/health", "/voices", "/voices/preset-x", "/voices/..%2F..", "/speak?text=hi", "/speak?text=",
           "/speak?voice_id=../x&text=a", "/%00", "//evil.example/x", "http://evil.example/health",
           "HTTP://127.0.0.1/health", "*", "", "/\u00e9".encode("utf-8").decode("latin-1"), "/" + "a" * 70000,
           "/health#x", "health"]
METHODS = ["GET", "POST", "DELETE", "OPTIONS", "HEAD", "PUT", "get", "G\x00T", ""]
VERSIONS = ["HTTP/1.1", "HTTP/1.0", "HTTP/2", "HTTP/1.1 x", "", "HTTP/0.9"]
JUNK = ["X: 1", "Content-Length: 5", "Content-Length: -1", "Content-Length: 99999999", "Content-Length: x",
        "Transfer-Encoding: chunked", "Connection: close", " folded", "NoColon", ":empty", "X-Big: " + "b" * 70000,
        "Expect: 100-continue"]


def generate(rng):
    """A request and what the test knows of it: whether it names exactly one loopback Host and a path (only then
    may a route answer), its Origin and whether it asks for HTTP/0.9 (answered without a head)."""
    hosts = []
    for _ in range(rng.choice([0, 1, 1, 1, 2, 3])):
        hosts.append((rng.choice(LOOPBACK), True) if rng.random() < 0.6 else (rng.choice(HOSTILE), False))
    origin = None
    if rng.random() < 0.4:
        origin = (rng.choice(GOOD_ORIGINS), True) if rng.random() < 0.5 else (rng.choice(BAD_ORIGINS), False)
    target, version = rng.choice(TARGETS), rng.choice(VERSIONS)
    lines = [" ".join(w for w in [rng.choice(METHODS), target, version] if w)]
    fields = ["Host:" + h for h, _ in hosts] + (["Origin:" + origin[0]] if origin else [])
    fields += [rng.choice(JUNK) if rng.random() < 0.5 else "X-Filler: 1" for _ in range(rng.randint(0, 3))]
    rng.shuffle(fields)
    lines += [f.upper() if rng.random() < 0.2 else f for f in fields]
    end = rng.choice(["\r\n", "\r\n", "\n"])
    data = (end.join(lines) + end + end).encode("latin-1")
    if rng.random() < 0.3:
        data += rng.choice([b"{}", b'{"name":"x"}', b"\xff\xfe", b"GET /health HTTP/1.1\r\n\r\n"])
    admissible = len(hosts) == 1 and hosts[0][1] and target.startswith("/")
    if rng.random() < 0.1:
        # Cut anywhere: a hostile name may now end as a loopback one ("127.0.0.1.evil" -> "127.0.0.1").
        data = data[: rng.randint(0, len(data))]
        admissible, origin = True, None
    if rng.random() < 0.05:
        data, admissible, origin = bytes(rng.randrange(256) for _ in range(rng.randint(1, 200))), False, None
    return data, admissible, origin, version == "HTTP/0.9"


def head_of(reply):
    head = reply.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    fields = {}
    for line in head[1:]:
        name, _, value = line.partition(":")
        fields.setdefault(name.strip().lower(), []).append(value.strip())
    return head[0], fields


class Property(ServerCase):
    slots = 16

    def test_any_request_is_refused_unless_it_names_one_loopback_host_and_a_path(self):
        seed = int(os.environ.get("GC_TTS_PROPERTY_SEED") or "80")
        rng = random.Random(seed)
        for i in range(int(os.environ.get("GC_TTS_PROPERTY_CASES") or "600")):
            data, admissible, origin, old_version = generate(rng)
            reply = self.run_.exchange(data)
            context = "seed %d case %d: %r" % (seed, i, data[:300])
            if not reply:
                continue  # closed without an answer (nothing readable, or abandoned): allowed for any request
            if not reply.startswith(b"HTTP/"):
                # An HTTP/0.9 answer is the body alone; a refused one is still only the refusal.
                self.assertTrue(old_version, context)
                if not admissible:
                    self.assertIn(b"rror", reply, context)
                continue
            status_line, fields = head_of(reply)
            self.assertRegex(status_line, r"^HTTP/1\.[01] [1-5][0-9][0-9] ", context)
            status = int(status_line.split(" ")[1])
            if not admissible:
                # Nothing beyond the door: no route ran (no interim answer either), only refusals and the
                # parser's own errors.
                self.assertIn(status, (400, 403, 414, 431, 501, 505), context)
            if origin is not None and not origin[1]:
                self.assertNotIn(origin[0], fields.get("access-control-allow-origin", []), context)
                self.assertNotIn(status, (200, 201, 204), context)
            self.assertNotIn("*", fields.get("access-control-allow-origin", []), context)
        # Every connection ended and gave its slot back.
        self.assertTrue(eventually(lambda: not self.run_.server.connections))
        self.assertTrue(eventually(lambda: self.run_.server.slots._value == self.slots))
        self.assertEqual(self.run_.status(health()), 200)


if __name__ == "__main__":
    unittest.main()
