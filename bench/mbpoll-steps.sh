#!/usr/bin/env bash
# The default plan's exchanges done the way a user without ktw5093-check would: one mbpoll call
# per step, from a shell script. It only moves the frames; judging the values would come on top.
#   bench/mbpoll-steps.sh PORT BAUD [ADDRESS]
# The module answers function 16 only (mbpoll writes a single register with function 6), so each
# relay step writes all four relay registers: the walk's state vector.
set -euo pipefail
port="$1"
baud="$2"
address="${3:-1}"
common=(-m rtu -a "$address" -b "$baud" -d 8 -s 1 -P none -0 -1 -t 4)
read_all() { mbpoll "${common[@]}" -r 0 -c 24 "$port" >/dev/null; }
relays() { mbpoll "${common[@]}" -r 20 "$port" "$@" >/dev/null; }

# Local mode: the module's own frame, then its pause.
printf '\xAA\x55\x00\x05\xE0\x50\x00\x01\x35' >"$port"
sleep 0.5
for _ in 1 2 3; do
    read_all
done
relays 1 0 0 0; read_all; relays 0 0 0 0; read_all
relays 0 1 0 0; read_all; relays 0 0 0 0; read_all
relays 0 0 1 0; read_all; relays 0 0 0 0; read_all
relays 0 0 0 1; read_all; relays 0 0 0 0; read_all
relays 0 0 0 0; read_all # put back as found
