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
# Usage: [TRY_FAULTS_LOGS=DIR] scripts/try-faults.sh [BUILD_DIR] [ITEM...] (DIR keeps the runs' logs)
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
keep=${TRY_FAULTS_LOGS:-}  # a folder to keep each run's log in
finish() {
  if [ -n "$keep" ]; then mkdir -p "$keep" && cp "$tmp"/*.out "$tmp"/*.err "$keep"/ 2>/dev/null || true; fi
  stop_started
}
trap finish EXIT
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
                        if line.startswith("web-token="):
                            read[line.strip()[10:]] = 1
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

fillPipe() {  # fills the FIFO $1 until a write would block
  python3 - "$1" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
for size in (4096, 1):
    try:
        while True:
            os.write(fd, b"." * (size - 1) + b"\n")
    except BlockingIOError:
        pass
PY
}
oscBurst() {  # PORT COUNT FIRST_BPM: COUNT /ostinel/bpm from one socket, FIRST_BPM, +0.01 each, 20 a 0.1 s
  python3 - "$@" <<'PY'
import socket, struct, sys, time
port, count, first = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(count):
    s.sendto(b"/ostinel/bpm\0\0\0\0,f\0\0" + struct.pack(">f", first + i * 0.01), ("127.0.0.1", port))
    if i % 20 == 19:
        time.sleep(0.1)
PY
}
waitTempo() {  # PORT BPM SECONDS: Arena at BPM within SECONDS
  for _ in $(seq $(($3 * 10))); do near "$(tempo "$1")" "$2" 0.01 && return 0; sleep 0.1; done
  return 1
}

item5() {
  double 128
  local osc web fifo=$tmp/i5.fifo reader
  newPort osc
  newPort web
  mkfifo "$fifo"
  exec {reader}<>"$fifo"  # holds it open and never reads
  fillPipe "$fifo"
  mkdir -p "$tmp/i5"
  HOME=$tmp/i5 XDG_CONFIG_HOME=$tmp/i5/.config "$build/app/ostinel" --listen --no-link --device "Monitor of OstinelSink" \
    --host "127.0.0.1:$dport" --osc-in "127.0.0.1:$osc" --web "127.0.0.1:$web" >"$fifo" 2>&1 &
  app=$!
  pids+=($app)
  sleep 4
  local oscOk=no pageOk=no lost="" term status
  oscsend 127.0.0.1 "$osc" /ostinel/bpm f 140
  waitTempo "$dport" 140 3 && oscOk=yes
  # The page's token is in the settings, as the run can't print it anywhere.
  local token
  token=$(sed -n 's/^web-token=//p' "$tmp/i5/.config/ostinel/ostinel.conf")
  printf 'send {"command":"tempo","bpm":141}\n' | python3 "$tmp/ws_client.py" "$web" "$token" && waitTempo "$dport" 141 3 && pageOk=yes
  oscBurst "$osc" 400 100  # 400 notices behind a log that can't be written
  sleep 1
  cat "$fifo" >"$tmp/i5.log" &
  local cat=$!
  for _ in $(seq 50); do grep -q "log lines\? lost" "$tmp/i5.log" && break; sleep 0.1; done
  lost=$(grep -o "[0-9]* log lines\? lost" "$tmp/i5.log" | head -1 || true)
  local after
  after=$(grep -c "^Tempo set: " "$tmp/i5.log" || true)
  kill "$cat"
  wait "$cat" 2>/dev/null || true
  fillPipe "$fifo"
  oscBurst "$osc" 300 200  # blocked again
  sleep 1
  local t0
  t0=$(date +%s.%N)
  kill -TERM "$app"
  status=0
  wait "$app" || status=$?
  term=$(python3 -c "print('%.2f' % ($(date +%s.%N) - $t0))")
  exec {reader}<&-
  local text="OSC tempo taken: $oscOk, page tempo taken: $pageOk; once read again: \"$lost\", $after notices kept; SIGTERM while blocked: status $status after $term s"
  [ $oscOk = yes ] && [ $pageOk = yes ] && [ -n "$lost" ] && [ "$status" = 0 ] &&
    python3 -c "import sys; sys.exit(0 if $term < 1 else 1)" && verdict 5 ok "$text" || verdict 5 fail "$text"
}

item6() {
  double 128
  local rx first status
  newPort rx
  mkdir -p "$tmp/i6"
  python3 -u - "$rx" >"$tmp/i6.osc" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
while True:
    data = s.recv(2048)
    print(" ".join(p.decode(errors="replace") for p in data.split(b"\0") if p.isascii() and p.strip()))
PY
  pids+=($!)
  set +o pipefail
  first=$(HOME=$tmp/i6 XDG_CONFIG_HOME=$tmp/i6/.config "$build/app/ostinel" --listen --no-link \
    --device "Monitor of OstinelSink" --host "127.0.0.1:$dport" --osc "127.0.0.1:$rx" 2>"$tmp/i6.err" | head -1; echo "status ${PIPESTATUS[0]}")
  set -o pipefail
  status=${first##*status }
  sleep 0.3
  local lines last
  lines=$(wc -l <"$tmp/i6.err")
  last=$(grep -v "^/ostinel/beat" "$tmp/i6.osc" | tail -1)
  local text="status $status, $lines stderr line(s): $(tr '\n' '|' <"$tmp/i6.err"); last OSC message: $last"
  [ "$status" = 1 ] && [ "$(grep -c "can't write the log" "$tmp/i6.err")" = 1 ] && verdict 6 ok "$text" || verdict 6 fail "$text"
}

item7() {
  double 128
  local web home=$tmp/i7 conf text ok=yes said=()
  newPort web
  conf=$home/.config/ostinel/ostinel.conf
  mkdir -p "$home/.config/ostinel"
  chmod 0755 "$home/.config/ostinel"
  printf '[General]\nhost=127.0.0.1:%s\n' "$dport" >"$conf"
  # A folder mounted read-only (root could write through any mode): two starts, each says it once.
  for run in 1 2; do
    HOME=$home XDG_CONFIG_HOME=$home/.config unshare --mount --propagation private sh -c \
      'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' sh "$home/.config/ostinel" \
      "$build/app/ostinel" --listen --no-link --device "Monitor of OstinelSink" --web "127.0.0.1:$web" \
      >"$tmp/i7.out" 2>"$tmp/i7.err" &
    app=$!
    pids+=($app)
    waitFor "$tmp/i7.err" "Remote page:" 10 || true
    sleep 0.5
    stopApp
    said+=("$(grep -c "ostinel.conf" "$tmp/i7.err" || true)")
    text=$(grep -m1 "ostinel.conf" "$tmp/i7.err" | sed "s|$home/||" || true)
    [ "${said[-1]}" = 1 ] || ok=no
  done
  local roMode
  roMode=$(stat -c %a "$home/.config/ostinel")
  [ "$roMode" = 755 ] || ok=no
  # A folder someone else made wider, writable: the start keeps its modes, and the file takes the token private.
  local open=$tmp/i7b
  mkdir -p "$open/.config/ostinel"
  chmod 0775 "$open/.config/ostinel"
  printf '[General]\nhost=127.0.0.1:%s\n' "$dport" >"$open/.config/ostinel/ostinel.conf"
  chmod 0664 "$open/.config/ostinel/ostinel.conf"
  listen i7b --web "127.0.0.1:$web"
  waitFor "$err" "Remote page:" 10 || true
  stopApp
  local modes
  modes="$(stat -c %a "$open/.config/ostinel") $(stat -c %a "$open/.config/ostinel/ostinel.conf")"
  [ "$modes" = "775 600" ] && grep -q web-token= "$open/.config/ostinel/ostinel.conf" || ok=no
  text="read-only folder: said in ${said[*]} line(s) over two starts: \"$text\"; its mode $roMode; a 0775 folder after a start: folder and file $modes"
  [ $ok = yes ] && verdict 7 ok "$text" || verdict 7 fail "$text"
}

handTempo() { curl -s -X PUT -d "$2" "http://127.0.0.1:$1/double/tempo"; }  # as a user would in Arena
# The lowest and highest tempo Arena shows over SECONDS, as "LO HI".
watchTempo() {
  python3 - "$1" "$2" <<'PY'
import json, sys, time, urllib.request
port, secs = sys.argv[1], float(sys.argv[2])
seen = []
end = time.time() + secs
while time.time() < end:
    with urllib.request.urlopen("http://127.0.0.1:%s/api/v1/composition" % port) as r:
        seen.append(json.load(r)["tempocontroller"]["tempo"]["value"])
    time.sleep(0.2)
print("%.2f %.2f" % (min(seen), max(seen)))
PY
}

item8() {
  double 120
  listen i8 --host "127.0.0.1:$dport" --glide 0.1
  waitFor "$out" GLIDING 40 || { verdict 8 fail "never glided: $(tail -1 "$out")"; stopApp; return; }
  sleep 3
  local before glide listening text ok=yes
  before=$(tempo "$dport")
  handTempo "$dport" 100
  local at=$(($(wc -l <"$out") + 1))
  glide=$(watchTempo "$dport" 8)  # the next confirm waits 4 s, then the glide goes on from 100 at 0.1 BPM/s
  # Once more once it glides again from 100.
  waitFor "$out" "GLIDING  *100" 15 || true
  handTempo "$dport" 110
  listening=$(watchTempo "$dport" 6)
  local lines
  lines=$(tail -n +"$at" "$out" | cut -c1-60 | tr -s ' ' | tr '\n' '|')
  stopApp
  read -r lo hi <<<"$glide"
  python3 -c "import sys; sys.exit(0 if 99.99 <= $lo and $hi <= 101 else 1)" || ok=no
  read -r lo hi <<<"$listening"
  python3 -c "import sys; sys.exit(0 if 109.99 <= $lo and $hi <= 111 else 1)" || ok=no
  text="gliding at $before, set to 100 by hand: Arena $glide over 8 s; gliding again from 100, set to 110: Arena $listening over 6 s; log: $lines"
  [ $ok = yes ] && verdict 8 ok "$text" || verdict 8 fail "$text"
}

item9() {
  double 128
  local osc web
  newPort osc
  newPort web
  listen i9 --host "127.0.0.1:$dport" --osc-in "127.0.0.1:$osc" --web "127.0.0.1:$web"
  waitFor "$err" "Remote page:" 10 || true
  sleep 1
  # 100 tempos over OSC at once and 20 from the page meanwhile, each a notice.
  (for i in $(seq 0 19); do printf 'send {"command":"tempo","bpm":%s}\n' "$((150 + i))"; done) |
    python3 "$tmp/ws_client.py" "$web" "$(pageToken "$err")" &
  local page=$!
  python3 - "$osc" <<'PY'
import socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(100):
    s.sendto(b"/ostinel/bpm\0\0\0\0,f\0\0" + struct.pack(">f", 100 + i * 0.25), ("127.0.0.1", int(sys.argv[1])))
PY
  wait "$page" || true
  waitFor "$err" "OSC in dropped" 65 || true  # OSC in tells its drops once a minute
  stopApp
  local result
  result=$(python3 - "$err" <<'PY'
import re, sys
osc, page, dropped = [], [], 0
for line in open(sys.argv[1]):
    m = re.match(r"Tempo set: ([0-9.]+) BPM \((OSC|web page) ", line)
    if m:
        (osc if m.group(2) == "OSC" else page).append(float(m.group(1)))
    m = re.match(r"(Dropped|OSC in dropped|Remote page: dropped) ([0-9]+)", line)
    if m:
        dropped += int(m.group(2))
want_osc = [100 + i * 0.25 for i in range(100)]
want_page = [150.0 + i for i in range(20)]
ok_osc = osc == [v for v in want_osc if v in osc] and len(set(osc)) == len(osc)
ok_page = page == [v for v in want_page if v in page] and len(set(page)) == len(page)
print("%s of 100 OSC and 20 page tempos: OSC %d told (once, in order: %s), page %d (%s), %d told as dropped" % (
    "ok" if ok_osc and ok_page and len(osc) + len(page) + dropped == 120 else "fail",
    len(osc), ok_osc, len(page), ok_page, dropped))
PY
  )
  verdict 9 "${result%% *}" "${result#* }"
}

item10() {
  double 128
  local osc web
  newPort osc
  newPort web
  listen i10 --host "127.0.0.1:$dport" --osc-in "127.0.0.1:$osc" --web "127.0.0.1:$web"
  waitFor "$out" LOCKED 30 || true
  waitFor "$err" "Remote page:" 10 || true
  local token pressed result
  token=$(pageToken "$err")
  pressed=$(field "$dport" presses)
  # 2 s of resyncs: 1,000 over OSC and the page's 20 a second.
  (for _ in $(seq 40); do echo 'send {"command":"resync"}'; echo "sleep 0.05"; done) |
    python3 "$tmp/ws_client.py" "$web" "$token" &
  local page=$!
  python3 - "$osc" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(1000):
    s.sendto(b"/ostinel/resync\0,\0\0\0", ("127.0.0.1", int(sys.argv[1])))
    time.sleep(0.002)
PY
  wait "$page" || true
  sleep 1
  pressed=$(($(field "$dport" presses) - pressed))
  # Two people tapping at once: OSC at 100 BPM, the page at 150.
  (for _ in $(seq 12); do echo 'send {"command":"tap"}'; echo "sleep 0.4"; done) |
    python3 "$tmp/ws_client.py" "$web" "$token" &
  page=$!
  for _ in $(seq 8); do oscsend 127.0.0.1 "$osc" /ostinel/tap; sleep 0.6; done
  wait "$page" || true
  sleep 0.5
  stopApp
  result=$(python3 - "$err" <<'PY'
import re, sys
taps = {"OSC": [], "web page": []}
for line in open(sys.argv[1]):
    m = re.match(r"Tapped: ([0-9.]+) BPM \((OSC|web page) ", line)
    if m:
        taps[m.group(2)].append(float(m.group(1)))
ok = taps["OSC"] and taps["web page"] and all(abs(v - 100) < 3 for v in taps["OSC"]) and \
    all(abs(v - 150) < 3 for v in taps["web page"])
fmt = lambda vs: "%.1f-%.1f (%d)" % (min(vs), max(vs), len(vs)) if vs else "none"
print("%s OSC taps at 100 gave %s, page taps at 150 gave %s" % ("ok" if ok else "fail", fmt(taps["OSC"]),
                                                            fmt(taps["web page"])))
PY
  )
  # 2 s at 128 BPM hold 4.3 beats; one more for where the flood began in the beat.
  local text="1,000 OSC and 40 page resyncs over 2 s: $pressed presses at Arena; ${result#* }"
  [ "$pressed" -ge 1 ] && [ "$pressed" -le 6 ] && [ "${result%% *}" = ok ] && verdict 10 ok "$text" || verdict 10 fail "$text"
}

item11() {
  double 128
  local wav=$tmp/i11.wav ok=yes table=""
  ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=1" "$wav"
  mkdir -p "$tmp/i11"
  while read -r args; do
    local status=0
    # shellcheck disable=SC2086
    HOME=$tmp/i11 XDG_CONFIG_HOME=$tmp/i11/.config timeout 10 "$build/app/ostinel" $args \
      >"$tmp/i11.out" 2>"$tmp/i11.err" </dev/null || status=$?
    args=${args//$wav/FILE}
    table+=" [${args// --host 127.0.0.1:$dport/}: $status, $(wc -l <"$tmp/i11.err") line \"$(head -1 "$tmp/i11.err")\"]"
    [ "$status" = 2 ] && [ "$(wc -l <"$tmp/i11.err")" -ge 1 ] || ok=no
  done <<EOF
--listen --test $wav --host 127.0.0.1:$dport
--listen --host 127.0.0.1:$dport --osc 127.0.0.1
--listen --host 127.0.0.1:$dport --glide 5
--listen --host 127.0.0.1:$dport --osc-offset 300
--test $wav --range 400
EOF
  # A misspelt key and a stored value out of range: one line each, the default used.
  mkdir -p "$tmp/i11s/.config/ostinel"
  printf '[General]\nhost=127.0.0.1:%s\nrnage=100\nrange=500\n' "$dport" >"$tmp/i11s/.config/ostinel/ostinel.conf"
  listen i11s
  waitFor "$out" "range=" 10 || true
  sleep 0.5
  stopApp
  local lines header
  lines=$(grep -c "ostinel.conf" "$err" || true)
  header=$(grep -o "range=[0-9.]*" "$out" | head -1)
  grep -q '"rnage"' "$err" && grep -q "range=500" "$err" && [ "$lines" = 2 ] && [ "$header" = range=96.0 ] || ok=no
  local text="usage errors:$table; settings: $lines lines ($(grep "ostinel.conf" "$err" | sed "s|$tmp/i11s/||" | tr '\n' '|')), run with $header"
  [ $ok = yes ] && verdict 11 ok "$text" || verdict 11 fail "$text"
}

for i in "${items[@]}"; do "item$i"; done
echo "== $failed of ${#items[@]} items failed"
exit "$failed"
