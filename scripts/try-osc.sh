#!/usr/bin/env bash
# Runs the real program headless (private PulseAudio playing the demo track, the arena_double
# process at 120 BPM) with two OSC targets, 127.0.0.1 and [::1], and prints what oscdump received
# at each: every message with its arrival time and the gap since the last one of its address, then
# a summary. Everything runs in a network namespace of its own with loopback alone, so the
# receivers are reachable from nowhere else.
# Needs unshare (util-linux), ip, pulseaudio, paplay, oscdump (liblo-tools) and perl.
# Usage: scripts/try-osc.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
. "$(dirname "$0")/lib/private-pulse.sh"
if [ "${1:-}" != "--in-namespace" ]; then
  exec unshare --map-root-user --net --fork bash "$0" --in-namespace "$@"
fi
shift
ip link set lo up
build=$(cd "${1:-build/release}" && pwd)
seconds=${2:-18}
tmp=$(mktemp -d)
pids=()
trap stop_started EXIT

export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config
start_private_pulse

arena=$((20000 + RANDOM % 10000))
"$build/tools/arena_double/arena_double" --port "$arena" --tempo 120 >/dev/null 2>&1 &
pids+=($!)

v4=$((30000 + RANDOM % 10000))
v6=$((v4 + 1))
relay=$((v4 + 2))
oscdump -L "$v4" > "$tmp/v4.txt" &
pids+=($!)
oscdump -L "$relay" > "$tmp/v6.txt" &
pids+=($!)
# liblo's server listens on IPv4 only: a relay takes the IPv6 target's datagrams as they are.
perl -MIO::Socket::IP -e '
  my $in = IO::Socket::IP->new(LocalHost => "::1", LocalPort => $ARGV[0], Proto => "udp") or die "relay: $@";
  my $out = IO::Socket::IP->new(PeerHost => "127.0.0.1", PeerPort => $ARGV[1], Proto => "udp") or die "relay: $@";
  while (defined $in->recv(my $buf, 65536)) { $out->send($buf); }' "$v6" "$relay" &
pids+=($!)
sleep 0.5

echo "ostinel --listen --host 127.0.0.1:$arena --glide 2 --confirm 4 --osc 127.0.0.1:$v4 --osc [::1]:$v6 --osc 'a b:1' --osc h/x:9000 --osc localhost:0"
"$build/app/ostinel" --listen --host "127.0.0.1:$arena" --glide 2 --confirm 4 \
  --osc "127.0.0.1:$v4" --osc "[::1]:$v6" --osc "a b:1" --osc "h/x:9000" --osc "localhost:0" \
  > "$tmp/ostinel.out" 2> "$tmp/ostinel.err" &
app=$!
pids+=($app)
sleep "$seconds"
kill -INT "$app"
wait "$app" && echo "ostinel exit status 0" || echo "ostinel exit status $?"
sleep 0.3
echo "--- ostinel stdout"
cat "$tmp/ostinel.out"
echo "--- ostinel stderr"
cat "$tmp/ostinel.err"

# oscdump's lines read "TIMETAG PATH TYPES VALUE"; the time tag is liblo's time of arrival (NTP
# seconds in hex). Prints each message when asked, then one summary line.
report() {
  perl -e '
    my ($name, $all) = @ARGV[0, 1];
    my ($t0, %last, %count, $mingap, $maxgap, $first, $lastbpm, $state, @states);
    open(my $in, "<", $ARGV[2]) or die;
    while (<$in>) {
      my ($tag, $path, $types, $value) = split " ", $_, 4;
      next unless defined $value;
      chomp $value;
      my ($s, $f) = split /\./, $tag;
      my $t = hex($s) + hex($f) / 4294967296;
      $t0 //= $t;
      my $gap = exists $last{$path} ? $t - $last{$path} : undef;
      if ($path eq "/ostinel/bpm") {
        $first //= $value; $lastbpm = $value;
        if (defined $gap) {
          $mingap = $gap if !defined $mingap || $gap < $mingap;
          $maxgap = $gap if !defined $maxgap || $gap > $maxgap;
        }
      }
      if ($path eq "/ostinel/state" && (!defined $state || $value ne $state)) { push @states, $value; $state = $value; }
      $last{$path} = $t; $count{$path}++;
      printf "%7.3f  gap %s  %s %s %s\n", $t - $t0, defined $gap ? sprintf("%6.3f", $gap) : "     -", $path, $types, $value if $all;
    }
    printf "%s: %d /ostinel/bpm (first %s, last %s, gaps %.3f to %.3f s), %d /ostinel/state (%s)\n",
      $name, $count{"/ostinel/bpm"} // 0, $first // "-", $lastbpm // "-", $mingap // 0, $maxgap // 0,
      $count{"/ostinel/state"} // 0, join(" -> ", @states);
  ' "$1" "$2" "$tmp/$1.txt"
}
echo "--- oscdump at 127.0.0.1:$v4 (seconds since the first message, gap since the last of that address)"
report v4 1
echo "--- oscdump at [::1]:$v6 (through the relay)"
report v6 0
