#!/usr/bin/env bash
# Checks the remote page from outside, live: a private PulseAudio plays music made here with ffmpeg
# at 128 BPM into a null sink; the real program listens headless with `--web` and the Arena test
# double. From outside, with hostile HTTP and WebSocket clients (Python's raw sockets): no token, a
# wrong one, unknown paths, an oversized request, too many header fields, an oversized WebSocket
# message, 200 connections at once, a WebSocket client that never reads while the state flows, and
# a request that never ends; meanwhile a well-behaved client counts the states it gets. Then the
# page in Chromium (tests/browser/live_page.mjs): tempo, lock, beat marks, ×2 and Resync.
# Usage: scripts/try-web.sh [BUILD_DIR]
set -euo pipefail
. "$(dirname "$0")/lib/private-pulse.sh"
build=$(cd "${1:-build/release}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)

tmp=$(mktemp -d)
pids=()
trap stop_started EXIT

export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
start_pulse_daemon

period=0.46875  # 128 BPM
drums="0.6*sin(2*PI*(45+150*exp(-mod(t\,$period)*40))*mod(t\,$period))*exp(-mod(t\,$period)*9)"
drums+="+0.2*(2*random(0)-1)*exp(-mod(t+$period/2\,$period)*30)"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$drums':s=48000:d=120" -ac 2 "$tmp/music.wav"

start_arena_double
webPort=$((arenaPort + 1))

paplay --device=ci "$tmp/music.wav" 2>/dev/null &  # it complains when the daemon goes first at the end
pids+=($!)
"$build/app/ostinel" --listen --no-link --host "127.0.0.1:$arenaPort" --device "Monitor of OstinelSink" \
  --web "127.0.0.1:$webPort" --glide 2 --confirm 4 > "$tmp/log.txt" 2> "$tmp/err.txt" &
app=$!
pids+=($app)
for _ in $(seq 100); do grep -q "Remote page: " "$tmp/err.txt" && break; sleep 0.05; done
url=$(sed -n 's/^Remote page: //p' "$tmp/err.txt" | head -1)
token=${url##*token=}
echo "-- page at $url"
for _ in $(seq 300); do grep -q LOCKED "$tmp/log.txt" && break; sleep 0.1; done
echo "-- $(tail -1 "$tmp/log.txt")"

status() { curl -s -o /dev/null -w "%{http_code} %{size_download} bytes" "$@"; }
echo "-- plain HTTP: no token: $(status "http://127.0.0.1:$webPort/")," \
  "wrong: $(status "http://127.0.0.1:$webPort/?token=0000")," \
  "right: $(status "$url")," \
  "unknown path: $(status "http://127.0.0.1:$webPort/etc/passwd?token=$token")," \
  "unknown path without token: $(status "http://127.0.0.1:$webPort/etc/passwd")," \
  "POST: $(status -X POST -d x "$url")"

python3 - "$webPort" "$token" <<'PY'
import base64, os, socket, struct, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]

def connect():
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s

def answer(s):
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError as e:
        return "closed (%s)" % e.__class__.__name__
    return data.split(b"\r\n", 1)[0].decode(errors="replace") or "closed"

def request(raw):
    s = connect()
    try:
        s.sendall(raw)
    except OSError:
        pass
    line = answer(s)
    s.close()
    return line

def ws(path="/ws?token=" + token):
    s = connect()
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, port, key)).encode())
    return s, answer(s)

def frame(payload, opcode=1):
    mask = os.urandom(4)
    n = len(payload)
    head = bytes([0x80 | opcode])
    head += bytes([0x80 | n]) if n < 126 else (bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536
                                               else bytes([0x80 | 127]) + struct.pack(">Q", n))
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

print("-- oversized request line: ", request(b"GET /?token=" + token.encode() + b"&" + b"a" * 20000 + b" HTTP/1.1\r\n\r\n"))
print("-- 100 header fields:      ", request(b"GET /?token=" + token.encode() + b" HTTP/1.1\r\n" +
                                              b"".join(b"X-%d: y\r\n" % i for i in range(100)) + b"\r\n"))
print("-- not HTTP:               ", request(os.urandom(300)))
print("-- WebSocket without token:", ws("/ws")[1])
print("-- WebSocket, wrong token: ", ws("/ws?token=" + "0" * 32)[1])

# A well-behaved client counts states while the hostile ones run.
good, line = ws()
print("-- good WebSocket client:  ", line)
got = []
def count():
    good.settimeout(1)
    buf = b""
    end = time.time() + 12
    while time.time() < end:
        try:
            chunk = good.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        got.append((time.time(), len(chunk)))
reader = threading.Thread(target=count)
reader.start()

big, line = ws()
big.sendall(frame(b"x" * 100000))
big.settimeout(5)
try:
    # States first (the newest arrives at connect), then the close frame.
    seen = b""
    while b"\x88" not in seen:
        chunk = big.recv(65536)
        if not chunk:
            break
        seen += chunk
    at = seen.find(b"\x88")
    print("-- oversized WS message:   ", "close code %d" % struct.unpack(">H", seen[at + 2:at + 4])[0]
          if at >= 0 else "closed without a close frame")
except OSError as e:
    print("-- oversized WS message:    closed (%s)" % e.__class__.__name__)

stalled, line = ws()
stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
print("-- a WebSocket client that never reads:", line)
slow = connect()
slow.sendall(b"GET /?token=" + token.encode() + b" HTTP/1.1\r\nHost: x\r\n")  # never ends

crowd = []
for _ in range(200):
    try:
        crowd.append(connect())
    except OSError:
        break
time.sleep(1)
alive = 0
for c in crowd:
    c.settimeout(0.05)
    try:
        alive += 1 if c.recv(1) is None else 0
    except socket.timeout:
        alive += 1
    except OSError:
        pass
print("-- 200 connections at once: %d held open, the rest closed by the server" % alive)
for c in crowd:
    c.close()
for _ in range(40):
    good.sendall(frame(b'{"command":"tap"}'))
reader.join()
gaps = [b[0] - a[0] for a, b in zip(got, got[1:])]
print("-- good client: %d states in 12 s, longest gap %.2f s" % (len(got), max(gaps) if gaps else -1))
slow.settimeout(12)
try:
    print("-- the request that never ends:", slow.recv(100) or b"closed by the server")
except OSError as e:
    print("-- the request that never ends: %s" % e.__class__.__name__)
PY

echo "-- in Chromium"
node "$here/tests/browser/live_page.mjs" --url "$url" --chromium "$(command -v chromium)" --near 128 \
  --shot "$tmp/page.png" || true
sleep 2
echo "-- Arena at $(arena_tempo) after ×2"
kill -TERM "$app" 2>/dev/null || true; wait "$app" || true
echo "== headless log (stdout, then stderr)"; cat "$tmp/log.txt" "$tmp/err.txt"
