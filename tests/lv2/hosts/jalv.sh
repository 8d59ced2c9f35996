#!/usr/bin/env bash
# jalv runs the plug-in as a JACK client under a JACK server of its own
# (dummy backend, no realtime): a sine from jack_simple_client passes through
# it, recorded with jack_rec, and a control change sent on jalv's standard
# input takes effect. Usage: jalv.sh BUNDLE CHECK_TOOL
source "$(dirname "$0")/common.sh"
need jackd jalv jack_connect jack_rec jack_simple_client jack_lsp jack_wait
setup "$1"
check=$2

export JACK_DEFAULT_SERVER="skarnel-lv2-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
start 120 "$WORK/jackd.log" jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256
if ! run 20 jack_wait -w -t 15 >/dev/null 2>&1; then
  skip "jackd -d dummy does not start here: $(tail -n 3 "$WORK/jackd.log" | tr '\n' ' ')"
fi

# jalv reads its commands from a pipe that this script holds open.
mkfifo "$WORK/commands"
timeout --kill-after=5 90 jalv -x -n skarnel "$LV2_URI" <"$WORK/commands" >"$WORK/jalv.log" 2>&1 &
STARTED+=("$!")
exec 3>"$WORK/commands"
start 90 "$WORK/source.log" jack_simple_client

ports_ready() {
  local ports
  ports=$(run 10 jack_lsp 2>/dev/null) || return 1
  grep -qx 'skarnel:out_right' <<<"$ports" && grep -qx 'jack_simple_client:output2' <<<"$ports"
}
for _ in $(seq 50); do
  ports_ready && break
  sleep 0.2
done
ports_ready || { cat "$WORK/jalv.log"; fail "the clients' ports did not appear"; }
run 10 jack_connect jack_simple_client:output1 skarnel:in_left
run 10 jack_connect jack_simple_client:output2 skarnel:in_right

record() {
  (cd "$WORK" && run 30 jack_rec -f "$1" -d 1 -b 32 skarnel:out_left skarnel:out_right >/dev/null) ||
    fail "jack_rec failed"
  "$check" rms "$WORK/$1"
}
before=$(record before.wav)
# Gain in dB: a quarter.
echo "gain = -12.0412" >&3
sleep 0.5
after=$(record after.wav)
exec 3>&-
echo "level before $before, after gain = -12.0412 dB: $after"
awk -v b="$before" 'BEGIN { exit !(b > 0.01) }' || fail "no audio came through jalv"
awk -v b="$before" -v a="$after" 'BEGIN { r = a / b; exit !(r > 0.24 && r < 0.26) }' ||
  fail "the control change did not take effect (level ratio $after / $before)"
