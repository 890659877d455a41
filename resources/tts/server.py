"""glowcast's voice engine: a local text-to-speech server on the loopback host.

Run by glowcast as:
  python server.py --port 4748 --device <cpu|cuda|auto> --warm --voices-dir <voices folder>
with GC_VOICES_DIR (the same folder) and GC_FFMPEG (the ffmpeg to convert reference clips with) in its environment.

Speech comes from the Chatterbox model when it imports (the private environment that glowcast sets up), otherwise
from espeak-ng, so read-outs work on a machine without the neural engine. GET /health says which engine runs.

Routes (127.0.0.1 only; every other Host is refused, and so is every Origin but the dashboard's pages (GC_PAGE_ORIGINS,
space-separated, and glowcast://localhost) and the hub's (http on a loopback name at GC_HUB_PORT, default 4747)):
  GET    /health              {"ready", "error", "device", "voices", "engine"}
  GET    /voices              {"voices": [{"id", "name", "source", "seconds"}]}
  POST   /voices              {"name", "sample_path", "consent", "source"} -> clones a voice from a reference clip
  DELETE /voices/<id>         removes a cloned voice
  GET    /speak?text=&voice_id=   audio/wav
The server ends itself when glowcast goes away (its parent process changes). GC_TTS_REQUEST_TIMEOUT (seconds) replaces
the idle time-out and GC_TTS_HEAD_TIMEOUT the time a request may take to arrive once it has begun; tests shorten them.
"""

import argparse
import http.server
import io
import json
import os
import re
import secrets
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time
import urllib.parse
import wave

# Read before anything slow, so a parent that dies while we start is still noticed.
PARENT = os.getppid()

VOICE_ID = re.compile(r"^[A-Za-z0-9_-]+$")
MEDIA_EXTENSIONS = {".wav", ".mp3", ".m4a", ".aac", ".ogg", ".opus", ".flac", ".mp4", ".mov", ".webm", ".mkv"}
MAX_TEXT = 1000  # characters one /speak reads
MAX_BODY = 64 * 1024
MAX_SAMPLE_BYTES = 512 * 1024 * 1024
REFERENCE_SECONDS = 30  # the part of a reference clip that is kept
REFERENCE_FILE = "reference.wav"
ESPEAK_DEFAULT = "en-us"
LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "[::1]")
DASHBOARD_ORIGIN = "glowcast://localhost"
MAX_CONNECTIONS = 64  # connections served at once; more are answered 503 and closed
REQUEST_TIMEOUT = 15  # seconds a connection may stay silent (no request yet, or a body stalled)
# Seconds from a request's first byte to the end of its head (and of its body): a peer dribbling a byte at a time
# would otherwise keep a slot for ever, each byte arriving inside the idle time-out.
HEAD_TIMEOUT = 5
# A clone's converted clip while it is made: the file layer's temporary form, which glowcast removes at its start.
CLONE_TEMPORARY = re.compile(r"^\.clone\.[0-9a-f]{12}\.tmp$")
LEGACY_CLONE_TEMPORARY = re.compile(r"^\.clone-.*\.wav$")


def log(line):
    sys.stderr.write("voice engine: " + line + "\n")
    sys.stderr.flush()


# ---- request checks -------------------------------------------------------------------------------------------

DNS_LABEL = re.compile(r"^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$")
PORT = re.compile(r"^[0-9]{1,5}$")


def split_authority(value):
    """(host, port or None) of a Host header or an origin's authority, the host lower-cased."""
    value = value.strip().lower()
    if value.startswith("["):
        end = value.find("]")
        if end < 0:
            return value, None
        rest = value[end + 1:]
        return value[: end + 1], (rest[1:] if rest.startswith(":") else rest or None)
    host, sep, port = value.partition(":")
    return host, (port if sep else None)


def is_loopback_host(value):
    """127.0.0.1, localhost, a name of DNS labels ending in .localhost or [::1], with an optional port 0..65535.
    "a_b.localhost" is no host name, so no resolver's loopback rule can be relied on for it."""
    host, port = split_authority(value)
    if port is not None and not (PORT.match(port) and int(port) <= 65535):
        return False
    if host in LOOPBACK_HOSTS:
        return True
    if not host.endswith(".localhost"):
        return False
    labels = host[: -len(".localhost")].split(".")
    return all(DNS_LABEL.match(label) for label in labels)


class AllowedOrigins:
    """The dashboard's own pages (the native window and the browser shell) and the overlays on the hub; no other
    page, also none of another local server."""

    def __init__(self, pages, hub_port):
        self.pages = {DASHBOARD_ORIGIN} | {p.strip().lower() for p in pages if p.strip()}
        self.hub_port = str(hub_port)

    def allows(self, origin):
        origin = origin.strip().lower()
        if origin in self.pages:
            return True
        if not origin.startswith("http://"):
            return False
        authority = origin[len("http://"):]
        if "/" in authority or authority.startswith("[") or not is_loopback_host(authority):
            return False
        port = split_authority(authority)[1] or "80"
        return port == self.hub_port

    @staticmethod
    def from_environment():
        try:
            hub_port = int(os.environ.get("GC_HUB_PORT") or "4747")
        except ValueError:
            hub_port = 4747
        return AllowedOrigins((os.environ.get("GC_PAGE_ORIGINS") or "").split(), hub_port)


# ---- the voice store ------------------------------------------------------------------------------------------

class VoiceStore:
    """One folder per voice under the voices folder, each with a meta.json (and reference.wav for clones)."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.lock = threading.Lock()
        os.makedirs(self.folder, exist_ok=True)
        self.remove_clone_temporaries()

    def remove_clone_temporaries(self):
        """What clones cut short by a kill (of the engine or of glowcast) left."""
        try:
            names = os.listdir(self.folder)
        except OSError:
            return
        for name in names:
            if CLONE_TEMPORARY.match(name) or LEGACY_CLONE_TEMPORARY.match(name):
                try:
                    os.unlink(os.path.join(self.folder, name))
                except OSError:
                    pass

    def path_of(self, voice_id):
        if not isinstance(voice_id, str) or not VOICE_ID.match(voice_id):
            return None
        path = os.path.join(self.folder, voice_id)
        # The id pattern keeps the path inside; a symlinked folder must not lead outside either.
        if os.path.dirname(os.path.realpath(path)) != self.folder:
            return None
        return path

    def meta(self, voice_id):
        path = self.path_of(voice_id)
        if path is None or not os.path.isdir(path):
            return None
        try:
            with open(os.path.join(path, "meta.json"), encoding="utf-8") as f:
                meta = json.load(f)
        except (OSError, ValueError):
            return None
        if not isinstance(meta, dict):
            return None
        meta["id"] = voice_id
        return meta

    def all(self):
        voices = []
        try:
            names = sorted(os.listdir(self.folder))
        except OSError:
            return voices
        for name in names:
            meta = self.meta(name)
            if meta is not None:
                voices.append(meta)
        return voices

    def reference(self, voice_id):
        path = self.path_of(voice_id)
        if path is None:
            return None
        clip = os.path.join(path, REFERENCE_FILE)
        return clip if os.path.isfile(clip) else None

    def new_id(self, name):
        stem = re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-").lower()[:40] or "voice"
        return stem + "-" + secrets.token_hex(3)

    def add(self, voice_id, meta, reference_wav):
        """Moves a converted clip into a new voice folder and writes its meta.json."""
        with self.lock:
            path = self.path_of(voice_id)
            if path is None or os.path.exists(path):
                raise ValueError("could not pick a folder for the voice")
            os.makedirs(path)
            shutil.move(reference_wav, os.path.join(path, REFERENCE_FILE))
            tmp = os.path.join(path, "meta.json.tmp")
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(meta, f, ensure_ascii=False, indent=2)
            os.replace(tmp, os.path.join(path, "meta.json"))

    def remove(self, voice_id):
        with self.lock:
            meta = self.meta(voice_id)
            if meta is None:
                return "unknown voice"
            if meta.get("source") == "preset":
                return "preset voices cannot be removed"
            shutil.rmtree(self.path_of(voice_id), ignore_errors=True)
            return None


def wav_seconds(path):
    try:
        with wave.open(path, "rb") as w:
            rate = w.getframerate()
            return round(w.getnframes() / rate, 2) if rate else 0.0
    except (OSError, wave.Error, EOFError):
        return 0.0


def fix_wav_sizes(data):
    """espeak-ng streams its WAV with placeholder sizes; a file with the real ones reads everywhere."""
    data = bytearray(data)
    at = data.find(b"data", 12)
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE" or at < 0 or at + 8 > len(data):
        return bytes(data)
    data[4:8] = (len(data) - 8).to_bytes(4, "little")
    data[at + 4:at + 8] = (len(data) - at - 8).to_bytes(4, "little")
    return bytes(data)


def new_clone_temporary(folder):
    """A new empty file named as CLONE_TEMPORARY, created exclusively."""
    while True:
        path = os.path.join(folder, ".clone.%s.tmp" % secrets.token_hex(6))
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        except FileExistsError:
            continue
        os.close(fd)
        return path


def convert_reference(sample_path, ffmpeg, out_dir):
    """The first seconds of a clip's sound as mono 24 kHz WAV in a temporary file under `out_dir`."""
    out = new_clone_temporary(out_dir)
    args = [ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", sample_path, "-vn",
            "-t", str(REFERENCE_SECONDS), "-ac", "1", "-ar", "24000", "-c:a", "pcm_s16le", "-f", "wav", out]
    try:
        run = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    except FileNotFoundError:
        os.unlink(out)
        raise ValueError("ffmpeg was not found; install the media tools first")
    except subprocess.TimeoutExpired:
        os.unlink(out)
        raise ValueError("converting the clip took too long")
    if run.returncode != 0 or wav_seconds(out) <= 0:
        os.unlink(out)
        lines = [l for l in run.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        raise ValueError("could not read that clip" + (": " + lines[-1].strip() if lines else ""))
    return out


# ---- engines --------------------------------------------------------------------------------------------------

class EspeakEngine:
    """espeak-ng: instant, robotic, no set-up. Presets name an espeak-ng voice; clones speak the default one."""

    name = "espeak-ng"

    def __init__(self, program="espeak-ng"):
        self.program = program
        self.ready = False
        self.error = ""
        self.device = "cpu"
        self.installed = set()

    def load(self, warm):
        try:
            run = subprocess.run([self.program, "--voices"], stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=30)
        except (OSError, subprocess.TimeoutExpired) as e:
            self.error = "espeak-ng is not available (%s); install espeak-ng" % e
            return
        self.installed = self.parse_voices(run.stdout.decode("utf-8", "replace"))
        if warm:
            try:
                self.speak("ready", None)
            except RuntimeError as e:
                self.error = str(e)
                return
        self.ready = True

    @staticmethod
    def parse_voices(listing):
        """Language codes and file names of `espeak-ng --voices` (columns: Pty Language Age/Gender Name File)."""
        names = set()
        for line in listing.splitlines()[1:]:
            cols = line.split()
            if len(cols) >= 5:
                names.add(cols[1].lower())
                names.add(cols[4].lower())
                names.add(cols[4].rsplit("/", 1)[-1].lower())
        return names

    def has_voice(self, espeak_voice):
        base = espeak_voice.split("+", 1)[0].lower()
        return base in self.installed

    def voice_for(self, meta):
        voice = meta.get("espeak") if meta else None
        if isinstance(voice, str) and re.match(r"^[A-Za-z0-9_/+-]+$", voice) and self.has_voice(voice):
            return voice
        return ESPEAK_DEFAULT

    def listed(self, meta):
        if meta.get("source") == "preset":
            voice = meta.get("espeak")
            return isinstance(voice, str) and self.has_voice(voice)
        return True

    def speak(self, text, meta):
        voice = self.voice_for(meta)
        try:
            # The text goes in on standard input, so nothing in it can read as an option.
            run = subprocess.run([self.program, "-v", voice, "--stdout"], input=text.encode("utf-8"),
                                 capture_output=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise RuntimeError("espeak-ng failed: %s" % e)
        if run.returncode != 0 or not run.stdout.startswith(b"RIFF"):
            raise RuntimeError("espeak-ng failed: " + run.stderr.decode("utf-8", "replace").strip())
        return fix_wav_sizes(run.stdout)


class ChatterboxEngine:
    """The neural engine: Chatterbox on PyTorch, speaking in the voice of a reference clip."""

    name = "chatterbox"

    def __init__(self, device):
        self.requested = device
        self.device = device
        self.ready = False
        self.error = ""
        self.model = None
        self.lock = threading.Lock()

    def load(self, warm):
        try:
            import torch
            import torchaudio  # noqa: F401  (used when speaking)
            from chatterbox.tts import ChatterboxTTS

            device = self.requested
            if device not in ("cpu", "cuda"):
                device = "cuda" if torch.cuda.is_available() else "cpu"
            self.device = device
            self.model = ChatterboxTTS.from_pretrained(device=device)
            if warm:
                self.generate("Ready.", None)
            self.ready = True
        except Exception as e:  # the dashboard shows the text and offers the set-up for import errors
            self.error = "%s: %s" % (type(e).__name__, e)
            log("model failed: " + self.error)

    def listed(self, meta):
        return True

    def generate(self, text, reference):
        with self.lock:
            if reference:
                return self.model.generate(text, audio_prompt_path=reference)
            return self.model.generate(text)

    def speak(self, text, meta, reference=None):
        import torchaudio

        wav = self.generate(text, reference)
        out = io.BytesIO()
        torchaudio.save(out, wav.cpu(), self.model.sr, format="wav")
        return out.getvalue()


def neural_engine_importable():
    try:
        import torch  # noqa: F401
        import chatterbox  # noqa: F401
    except Exception:
        return False
    return True


# ---- the server -----------------------------------------------------------------------------------------------

class Connection:
    """What one connection is doing, for its reads' time-outs and for the server's choice of whom to shed.

    waiting: no byte of the next request yet (the idle time-out per read); reading: a request has begun and must be
    whole by its deadline; serving: the request was read and is being answered (never shed)."""

    def __init__(self, sock, idle_timeout, head_timeout, clock=time.monotonic):
        self.sock = sock
        self.idle_timeout = idle_timeout
        self.head_timeout = head_timeout
        self.clock = clock
        self.state = "waiting"
        self.deadline = None
        self.since = clock()
        self.shed = False

    def await_request(self):
        self.state, self.deadline, self.since = "waiting", None, self.clock()

    def serving(self):
        self.state, self.deadline = "serving", None

    def read_timeout(self):
        if self.state == "reading":
            return self.deadline - self.clock()
        return self.idle_timeout

    def got_bytes(self):
        if self.state == "waiting":
            self.state, self.deadline = "reading", self.clock() + self.head_timeout

    def shed_now(self):
        """Called by the server's thread: the blocked read returns and the handler ends."""
        self.shed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class DeadlineReader(io.RawIOBase):
    """The socket's reads, each limited to what is left of the current time-out, so the deadline of a request holds
    however its bytes are spread out."""

    def __init__(self, conn):
        self.conn = conn

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.conn.read_timeout()
        if self.conn.shed or left <= 0:
            raise TimeoutError("request not read in time")
        self.conn.sock.settimeout(left)
        n = self.conn.sock.recv_into(buffer)
        if self.conn.shed:
            raise TimeoutError("connection shed")
        if n:
            self.conn.got_bytes()
        return n


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "glowcast-voice/1"
    protocol_version = "HTTP/1.1"
    # Refusals of unreadable request lines (a bad or later version) still get a status line, not a bare body.
    default_request_version = "HTTP/1.0"
    timeout = REQUEST_TIMEOUT
    head_timeout = HEAD_TIMEOUT

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        self.conn = Connection(self.connection, self.timeout, self.head_timeout)
        self.rfile.close()  # the plain socket file; the socket stays open for the reader that replaces it
        self.rfile = io.BufferedReader(DeadlineReader(self.conn))
        self.server.track(self.conn)

    def finish(self):
        self.server.untrack(self.conn)
        super().finish()

    def handle_one_request(self):
        self.conn.await_request()
        super().handle_one_request()

    def parse_request(self):
        ok = super().parse_request()
        if ok and self.command != "POST":
            self.conn.serving()  # a POST is read whole (its body) before it is served
        return ok

    # One place decides whether a request may be served at all and which CORS header it gets.
    def refusal(self):
        """(status, error) for a request that must not be served, else None."""
        # The first Host of two could pass where a proxy or a later reader takes the other; a request aimed at
        # another server by an absolute target is no request to this one.
        hosts = self.headers.get_all("Host") or []
        if len(hosts) > 1:
            return 400, "repeated Host"
        if not self.path.startswith("/"):
            return 400, "the request target must be a path"
        if not hosts or not is_loopback_host(hosts[0]):
            return 403, "host not allowed"
        origin = self.headers.get("Origin")
        if origin is not None and not self.server.origins.allows(origin):
            return 403, "cross-origin request refused"
        return None

    def admitted(self):
        refused = self.refusal()
        if refused is None:
            return True
        if refused[0] == 400:
            self.close_connection = True
        self.reply_json(refused[0], {"error": refused[1]}, cors=False)
        return False

    def handle_expect_100(self):
        # No interim answer to a request that will be refused: it is answered 403 before anything else.
        return super().handle_expect_100() if self.refusal() is None else True

    def cors_headers(self):
        origin = self.headers.get("Origin")
        if origin is not None and self.server.origins.allows(origin):
            self.send_header("Access-Control-Allow-Origin", origin.strip())
            self.send_header("Vary", "Origin")

    def reply(self, status, body, content_type, cors=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if cors:
            self.cors_headers()
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, status, value, cors=True):
        self.reply(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), "application/json", cors)

    def route(self):
        return urllib.parse.urlsplit(self.path)

    def do_OPTIONS(self):
        if not self.admitted():
            return
        self.send_response(204)
        self.cors_headers()
        self.send_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.send_header("Access-Control-Max-Age", "600")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        if not self.admitted():
            return
        app = self.server.app
        url = self.route()
        if url.path == "/health":
            self.reply_json(200, app.health())
        elif url.path == "/voices":
            self.reply_json(200, {"voices": app.voice_list()})
        elif url.path == "/speak":
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            text = (query.get("text") or [""])[0]
            voice_id = (query.get("voice_id") or [None])[0] or None
            status, body, content_type = app.speak(text, voice_id)
            self.reply(status, body, content_type)
        else:
            self.reply_json(404, {"error": "not found"})

    def do_POST(self):
        if not self.admitted():
            return
        if self.route().path != "/voices":
            self.reply_json(404, {"error": "not found"})
            return
        try:
            length = int(self.headers.get("Content-Length") or "0")
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.close_connection = True
            self.reply_json(413, {"error": "request too large"})
            return
        try:
            raw = self.rfile.read(length)
        except TimeoutError:
            self.close_connection = True
            return
        self.conn.serving()
        if len(raw) < length:
            self.close_connection = True
            return
        try:
            body = json.loads(raw.decode("utf-8"))
        except ValueError:
            self.reply_json(400, {"error": "the request is not JSON"})
            return
        status, value = self.server.app.clone(body)
        self.reply_json(status, value)

    def do_DELETE(self):
        if not self.admitted():
            return
        path = self.route().path
        if not path.startswith("/voices/"):
            self.reply_json(404, {"error": "not found"})
            return
        voice_id = urllib.parse.unquote(path[len("/voices/"):])
        if not VOICE_ID.match(voice_id):
            self.reply_json(400, {"error": "bad voice id"})
            return
        problem = self.server.app.voices.remove(voice_id)
        if problem is None:
            self.reply_json(200, {"ok": True})
        else:
            self.reply_json(404 if problem == "unknown voice" else 403, {"error": problem})


class App:
    def __init__(self, voices_dir, device, ffmpeg, engine):
        self.voices = VoiceStore(voices_dir)
        self.ffmpeg = ffmpeg
        self.engine = engine
        self.requested_device = device

    def voice_list(self):
        out = []
        for meta in self.voices.all():
            if not self.engine.listed(meta):
                continue
            seconds = meta.get("seconds")
            out.append({
                "id": meta["id"],
                "name": str(meta.get("name") or meta["id"]),
                "source": str(meta.get("source") or "clone"),
                "seconds": seconds if isinstance(seconds, (int, float)) and not isinstance(seconds, bool) else 0,
            })
        return out

    def health(self):
        return {
            "ready": self.engine.ready,
            "error": self.engine.error or None,
            "device": self.engine.device,
            "voices": len(self.voice_list()),
            "engine": self.engine.name,
        }

    def speak(self, text, voice_id):
        text = " ".join(text.split())[:MAX_TEXT]
        if not text:
            return 400, b'{"error":"text is empty"}', "application/json"
        if not self.engine.ready:
            return 503, json.dumps({"error": self.engine.error or "the voice engine is still loading"}).encode(), \
                "application/json"
        meta = None
        if voice_id is not None:
            if not VOICE_ID.match(voice_id):
                return 400, b'{"error":"bad voice id"}', "application/json"
            meta = self.voices.meta(voice_id)
            if meta is None:
                return 404, b'{"error":"unknown voice"}', "application/json"
        try:
            if isinstance(self.engine, ChatterboxEngine):
                audio = self.engine.speak(text, meta, self.voices.reference(voice_id) if voice_id else None)
            else:
                audio = self.engine.speak(text, meta)
        except Exception as e:
            return 500, json.dumps({"error": str(e)}).encode(), "application/json"
        return 200, audio, "audio/wav"

    def clone(self, body):
        if not isinstance(body, dict):
            return 400, {"error": "the request must be a JSON object"}
        name = body.get("name")
        sample = body.get("sample_path")
        if not isinstance(name, str) or not name.strip():
            return 400, {"error": "give the voice a name"}
        name = " ".join(name.split())[:60]
        if body.get("consent") is not True:
            return 400, {"error": "the speaker's consent is required to clone a voice"}
        if not isinstance(sample, str) or not os.path.isabs(sample):
            return 400, {"error": "sample_path must be an absolute path"}
        if os.path.splitext(sample)[1].lower() not in MEDIA_EXTENSIONS:
            return 400, {"error": "the reference clip must be an audio or video file"}
        try:
            info = os.stat(sample)  # follows links: what counts is the file that is read
        except OSError:
            return 400, {"error": "the reference clip was not found"}
        if not stat.S_ISREG(info.st_mode):
            return 400, {"error": "the reference clip must be a regular file"}
        if info.st_size > MAX_SAMPLE_BYTES:
            return 400, {"error": "the reference clip is too large"}
        try:
            converted = convert_reference(sample, self.ffmpeg, self.voices.folder)
        except ValueError as e:
            return 400, {"error": str(e)}
        voice_id = self.voices.new_id(name)
        source = body.get("source")
        meta = {
            "name": name,
            "source": source if isinstance(source, str) and source and source != "preset" else "clone",
            "seconds": wav_seconds(converted),
            "consent": True,
            "created": int(time.time()),
        }
        try:
            self.voices.add(voice_id, meta, converted)
        except (OSError, ValueError) as e:
            if os.path.exists(converted):
                os.unlink(converted)
            return 500, {"error": "could not store the voice: %s" % e}
        return 201, {"id": voice_id, "name": name, "seconds": meta["seconds"]}


class Server(http.server.ThreadingHTTPServer):
    """One thread per connection, at most MAX_CONNECTIONS of them. When all are taken, the connection that has waited
    longest for its request (or to finish sending it) makes room; only when every one is being answered is a
    connection beyond answered 503 at once. So slow or silent peers never hold the engine away from the program."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128  # a burst waits to be answered (or refused) rather than for the client's SYN retries
    shed_wait = 2  # seconds a newcomer waits for the slot of the connection shed for it

    def __init__(self, address, handler, max_connections=MAX_CONNECTIONS):
        super().__init__(address, handler)
        self.slots = threading.BoundedSemaphore(max_connections)
        self.origins = AllowedOrigins.from_environment()
        self.connections = set()
        self.connections_lock = threading.Lock()

    def track(self, conn):
        with self.connections_lock:
            self.connections.add(conn)

    def untrack(self, conn):
        with self.connections_lock:
            self.connections.discard(conn)

    def shed_one(self):
        with self.connections_lock:
            idle = [c for c in self.connections if c.state != "serving" and not c.shed]
            if not idle:
                return False
            min(idle, key=lambda c: c.since).shed_now()
            return True

    def take_slot(self):
        if self.slots.acquire(blocking=False):
            return True
        return self.shed_one() and self.slots.acquire(timeout=self.shed_wait)

    def process_request(self, request, client_address):
        if not self.take_slot():
            try:
                request.settimeout(1)
                request.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            except OSError:
                pass
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release()
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()


def watch_parent(parent):
    """glowcast may die without stopping us (kill -9): then our parent changes and we end too."""
    while True:
        if parent == 1 or os.getppid() != parent:
            os._exit(0)
        time.sleep(1)


def main(argv=None):
    parser = argparse.ArgumentParser(description="glowcast voice engine")
    parser.add_argument("--port", type=int, default=4748)
    parser.add_argument("--device", default="auto")
    parser.add_argument("--warm", action="store_true")
    parser.add_argument("--voices-dir", default=os.environ.get("GC_VOICES_DIR") or os.getcwd())
    args = parser.parse_args(argv)

    threading.Thread(target=watch_parent, args=(PARENT,), daemon=True).start()

    for attribute, name, default in (("timeout", "GC_TTS_REQUEST_TIMEOUT", REQUEST_TIMEOUT),
                                     ("head_timeout", "GC_TTS_HEAD_TIMEOUT", HEAD_TIMEOUT)):
        try:
            setattr(Handler, attribute, float(os.environ.get(name) or default))
        except ValueError:
            pass
    ffmpeg = os.environ.get("GC_FFMPEG") or "ffmpeg"
    device = args.device if args.device in ("cpu", "cuda") else "auto"
    engine = ChatterboxEngine(device) if neural_engine_importable() else EspeakEngine()
    app = App(args.voices_dir, device, ffmpeg, engine)
    try:
        server = Server(("127.0.0.1", args.port), Handler)
    except OSError as e:
        log("cannot listen on 127.0.0.1:%d: %s" % (args.port, e))
        return 1
    server.app = app
    threading.Thread(target=engine.load, args=(args.warm,), daemon=True).start()
    log("%s on http://127.0.0.1:%d" % (engine.name, server.server_address[1]))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
