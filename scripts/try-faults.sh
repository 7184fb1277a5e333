#!/usr/bin/env bash
# Tries again from outside, live, the faults a tired operator, a second user on the box and a busy
# network once found: the real program headless against the Arena double, a private PulseAudio
# playing music made here with ffmpeg at 128 BPM, commands over OSC (liblo's oscsend and raw UDP) and
# the remote page over loopback HTTP and WebSocket. Each item prints one verdict line (and what it
# measured); the status is the number of items that failed. Everything talks to loopback only.
#   1 ×2 and ÷2 keep the octave    2 the page's token unreadable by others   3 the token holder
#   answered whatever other addresses do   5 a standard output nobody reads   6 a closed pipe
#   7 a settings folder that can't be written   8 a hand change in Arena during a glide
#   9 a burst of notices   10 a resync flood, two tappers   11 command-line and settings errors
# Needs ffmpeg, pulseaudio, liblo-tools, curl, python3, setpriv and unshare (as root).
# Usage: scripts/try-faults.sh [BUILD_DIR] [ITEM...]
set -euo pipefail
. "$(dirname "$0")/lib/private-pulse.sh"
build=$(cd "${1:-build/release}" && pwd)
shift || true
items=("$@")
[ ${#items[@]} -gt 0 ] || items=(1 2 3 5 6 7 8 9 10 11)
[ "$(id -u)" = 0 ] || { echo "try-faults: run as root (item 2 polls as another user, item 7 mounts)" >&2; exit 1; }

tmp=$(mktemp -d)
chmod 0711 "$tmp"  # another user may pass through to the homes below, never list them
pids=()
trap stop_started EXIT
start_pulse_daemon

period=0.46875  # 128 BPM; 480 beats make the loop seamless
drums="0.6*sin(2*PI*(45+150*exp(-mod(t\,$period)*40))*mod(t\,$period))*exp(-mod(t\,$period)*9)"
drums+="+0.2*(2*random(0)-1)*exp(-mod(t+$period/2\,$period)*30)"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$drums':s=48000:d=225" -ac 2 "$tmp/music.wav"
(while true; do paplay --device=ci "$tmp/music.wav" 2>/dev/null || exit 0; done) &
pids+=($!)

failed=0
verdict() {  # ITEM ok|fail TEXT
  if [ "$2" = ok ]; then echo "== $1: pass: $3"; else echo "== $1: FAIL: $3"; failed=$((failed + 1)); fi
}
nextPort=$((20000 + RANDOM % 30000))
newPort() { nextPort=$((nextPort + 1)); printf -v "$1" %s "$nextPort"; }  # sets the variable named $1

# A fresh Arena double at TEMPO; sets dport.
double() {
  newPort dport
  mkfifo "$tmp/double-$dport.in"
  "$build/tools/arena_double/arena_double" --port "$dport" --tempo "$1" <"$tmp/double-$dport.in" >/dev/null 2>&1 &
  pids+=($!)
  exec {held}>"$tmp/double-$dport.in"  # its stdin stays open while this shell runs
  for _ in $(seq 100); do curl -s "http://127.0.0.1:$dport/" >/dev/null 2>&1 && break; sleep 0.05; done
}
tempo() {  # Arena's tempo at the double on port $1
  curl -s "http://127.0.0.1:$1/api/v1/composition" | python3 -c \
    'import json,sys; print(json.load(sys.stdin)["tempocontroller"]["tempo"]["value"])' 2>/dev/null || echo "?"
}
field() {  # the double's state field $2 (presses, puts...) at port $1
  curl -s "http://127.0.0.1:$1/double/state" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"
}
# Runs the program headless with its own settings folder under $tmp/NAME; sets app, out, err.
listen() {
  local name=$1
  shift
  mkdir -p "$tmp/$name"
  out=$tmp/$name.out err=$tmp/$name.err
  HOME=$tmp/$name XDG_CONFIG_HOME=$tmp/$name/.config "$build/app/ostinel" --listen --no-link \
    --device "Monitor of OstinelSink" --glide 2 --confirm 4 "$@" >"$out" 2>"$err" &
  app=$!
  pids+=($app)
}
waitFor() {  # FILE PATTERN SECONDS
  for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
stopApp() { kill -TERM "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
near() { python3 -c "import sys; sys.exit(0 if abs(float('$1') - float('$2')) <= float('${3:-0.5}') else 1)" 2>/dev/null; }

# A page client: ws_client.py PORT TOKEN then lines on stdin "send JSON" / "sleep S".
cat >"$tmp/ws_client.py" <<'PY'
import base64, os, socket, struct, sys, time
port, token = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port), timeout=5)
key = base64.b64encode(os.urandom(16)).decode()
s.sendall(("GET /ws?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (token, port, key)).encode())
head = b""
while b"\r\n\r\n" not in head:
    head += s.recv(4096)
assert b" 101 " in head.split(b"\r\n")[0], head
def frame(payload):
    mask = os.urandom(4)
    return bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
for line in sys.stdin:
    verb, _, rest = line.strip().partition(" ")
    if verb == "send":
        s.sendall(frame(rest.encode()))
    elif verb == "sleep":
        time.sleep(float(rest))
time.sleep(0.5)
PY
pageToken() { sed -n 's/^Remote page: .*token=//p' "$1" | head -1; }

item1() {
  double 128
  local osc web
  newPort osc
  newPort web
  listen i1 --host "127.0.0.1:$dport" --osc-in "127.0.0.1:$osc" --web "127.0.0.1:$web"
  waitFor "$out" LOCKED 30 || { verdict 1 fail "never locked: $(tail -1 "$out") $(head -3 "$err")"; stopApp; return; }
  waitFor "$err" "Remote page:" 5 || true
  local token
  token=$(pageToken "$err")
  sleep 3
  local steps=("osc double 256" "page double 256" "osc half 128" "page half 64" "osc double 128")
  local seen="" bad=0
  for step in "${steps[@]}"; do
    read -r how what want <<<"$step"
    if [ "$how" = osc ]; then oscsend 127.0.0.1 "$osc" "/ostinel/$what"; else
      printf 'send {"command":"%s"}\n' "$what" | python3 "$tmp/ws_client.py" "$web" "$token"
    fi
    local watch=12 lo=999 hi=0
    [ "$step" = "${steps[-1]}" ] && watch=30
    sleep 1
    for _ in $(seq $((watch * 2))); do
      local t
      t=$(tempo "$dport")
      lo=$(python3 -c "print(min($lo, $t))") hi=$(python3 -c "print(max($hi, $t))")
      sleep 0.5
    done
    seen+=" $what→$lo..$hi"
    near "$lo" "$want" && near "$hi" "$want" || bad=1
  done
  local refused
  refused=$(grep -c "Double time refused" "$err" || true)
  stopApp
  [ "$bad" = 0 ] && [ "$refused" = 1 ] && verdict 1 ok "Arena over each step (×2 ×2 ÷2 ÷2 ×2 from 128, OSC and page):$seen; refusals $refused" ||
    verdict 1 fail "Arena over each step:$seen; refusals $refused (want 256 256 128 64 128 held, one refusal)"
}

item2() {
  double 128
  local web home=$tmp/i2 starts=20 tokens=()
  newPort web
  mkdir -p "$home/.config"
  chmod 0755 "$home" "$home/.config"  # a home others may look into, as most are
  # Another user polls the folder as fast as it can, reading whatever it is let read.
  setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 - "$home/.config/ostinel" >"$tmp/i2.poll" 2>&1 <<'PY' &
import os, stat, sys, time
folder = sys.argv[1]
read, widest_dir, widest_file, seen = {}, 0, 0, 0
end = time.time() + 120
while time.time() < end:
    try:
        widest_dir |= os.stat(folder).st_mode & 0o077
        seen += 1
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            try:
                widest_file |= os.stat(path).st_mode & 0o077
                with open(path) as f:
                    for line in f:
                        if line.startswith("webToken="):
                            read[line.strip()[9:]] = 1
            except OSError:
                pass
    except OSError:
        pass
    if os.path.exists(folder + "/../poll-done"):
        break
print("widest folder mode for others %03o, widest file mode for others %03o (the folder seen in %d polls)"
      % (widest_dir, widest_file, seen))
for token in read:
    print("read", token)
PY
  local poller=$!
  for _ in $(seq $starts); do
    rm -rf "$home/.config/ostinel"
    listen i2 --host "127.0.0.1:$dport" --web "127.0.0.1:$web"
    waitFor "$err" "Remote page:" 10 || true
    tokens+=("$(pageToken "$err")")
    stopApp
  done
  touch "$home/.config/poll-done"
  wait "$poller" || true
  local leaked=0
  for t in "${tokens[@]}"; do grep -q "read $t" "$tmp/i2.poll" && leaked=$((leaked + 1)); done
  local modes
  modes=$(stat -c '%n %a' "$home/.config/ostinel" "$home/.config/ostinel/ostinel.conf" | sed "s|$home/||")
  local made
  made=$(printf '%s\n' "${tokens[@]}" | grep -c . || true)
  [ "$leaked" = 0 ] && [ "$made" = "$starts" ] && [ "$(stat -c %a "$home/.config/ostinel")" = 700 ] &&
    [ "$(stat -c %a "$home/.config/ostinel/ostinel.conf")" = 600 ] &&
    grep -q "folder mode for others 000, widest file mode for others 000" "$tmp/i2.poll" &&
    verdict 2 ok "another user read $leaked of $made tokens over $starts starts; $(head -1 "$tmp/i2.poll"); ${modes//$'\n'/, }" ||
    verdict 2 fail "another user read $leaked of $made tokens over $starts starts; $(head -1 "$tmp/i2.poll"); ${modes//$'\n'/, }"
}

item3() {
  double 128
  local web
  newPort web
  listen i3 --host "127.0.0.1:$dport" --web "127.0.0.1:$web"
  waitFor "$err" "Remote page:" 10 || { verdict 3 fail "no page: $(head -2 "$err")"; stopApp; return; }
  local result
  result=$(python3 - "$web" "$(pageToken "$err")" <<'PY'
import socket, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]
stop = False
def conn(source):
    s = socket.socket()
    s.settimeout(3)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s
# Each other address holds slow heads open (one byte a second) and sends tokenless and wrong-token requests.
dropped_after = []
def slow(source):
    while not stop:
        try:
            s = conn(source)
            s.sendall(b"GET /?token=" + token.encode() + b" HTTP/1.1\r\n")
            opened = time.time()
            while not stop:
                s.sendall(b"X")
                s.settimeout(1)
                try:
                    if s.recv(1024) == b"":
                        dropped_after.append(time.time() - opened)
                        break
                except socket.timeout:
                    pass
        except OSError:
            time.sleep(0.05)
def rude(source):
    n = 0
    while not stop:
        try:
            s = conn(source)
            s.sendall(b"GET /?token=%s HTTP/1.1\r\nHost: x\r\n\r\n" % (b"0" * 32 if n % 2 else b""))
            s.recv(100)
            s.close()
        except OSError:
            time.sleep(0.05)
        n += 1
threads = [threading.Thread(target=f, args=("127.0.0.%d" % a,), daemon=True)
           for a in (2, 3, 4, 5) for f in [slow] * 20 + [rude] * 3]
for t in threads:
    t.start()
time.sleep(3)
answered, codes = 0, {}
for _ in range(52):
    try:
        s = conn("127.0.0.1")
        s.settimeout(5)
        s.sendall(b"GET /?token=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % token.encode())
        line = s.recv(100).split(b"\r\n")[0].decode()
        s.close()
    except OSError as e:
        line = e.__class__.__name__
    codes[line] = codes.get(line, 0) + 1
    answered += line.startswith("HTTP/1.1 200")
    time.sleep(0.1)
time.sleep(4)
stop = True
d = sorted(dropped_after)
print("%d %s; slow heads dropped: %d, after %.1f-%.1f s" % (answered, codes, len(d), d[0] if d else -1, d[-1] if d else -1))
PY
  )
  stopApp
  local longest=${result##*-}
  [ "${result%% *}" = 52 ] && python3 -c "import sys; sys.exit(0 if 0 < float('${longest% s}') < 10 else 1)" &&
    verdict 3 ok "token holder answered $result (4 other addresses, 20 slow heads and 3 tokenless clients each)" ||
    verdict 3 fail "token holder answered $result (4 other addresses, 20 slow heads and 3 tokenless clients each)"
}

for i in "${items[@]}"; do "item$i"; done
echo "== $failed of ${#items[@]} items failed"
exit "$failed"
