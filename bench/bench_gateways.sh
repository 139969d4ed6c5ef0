#!/usr/bin/env bash
# End to end from A's store to B's store: messages per second of about 20 KB
# (10 KB text, a 10 KB file), engine signed and encrypted, no reports asked;
# with one connector per gateway, then with two connector processes per
# gateway sharing one store and one set of queue folders (the second runs
# under a profile whose store is the first one's). Each gateway has one spool
# service. Beside it the bound from bench_outgoing and bench_incoming of the
# same run: per message CMS sign+encrypt, an fsync'd write and a commit at A,
# CMS decrypt+verify, a commit and an fsync'd rename at B.
# B's second connector runs without its incoming worker: two incoming workers
# on one In both take its first file, and the one that comes second finds it
# delivered and waits out the retries of a move whose file is gone
# (B_SECOND_IN=1 runs it all the same).
# The machine's other load moves both figures, so each round measures the two
# runs and the bound one after the other, and the best of ROUNDS counts.
#   M=400 ROUNDS=3 bash bench/bench_gateways.sh   (BOUND=no leaves the bound out; KEEP=1 keeps the folders)
set -uo pipefail
export LC_ALL=C.UTF-8
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
Z=${ZUDOVI:-$SOURCE/build/zudovi}
BENCH_DIR=${BENCH_DIR:-$SOURCE/build/bench}
M=${M:-400}
PROFILE=2  # the second connector's

ROOTS=()
cleanup() { local r; for r in "${ROOTS[@]}"; do rm -rf "$r"; done; }
[ -n "${KEEP:-}" ] || trap cleanup EXIT

now() { date +%s.%N; }

make_files() {  # folder
  local line='Line of the body text, about sixty bytes long, repeated....'
  local i
  for ((i = 0; i < 170; i++)); do printf '%s\r\n' "$line"; done > "$1/body.txt"
  head -c 10240 /dev/urandom > "$1/data.bin"
}

# The main section of a registry file under the profile's key, with the
# store of the main configuration.
add_profile() {  # home
  local reg=$1/registry.reg
  {
    printf '\r\n'
    # From the environment: awk -v would take the backslashes for escapes.
    KEY="[$GW_KEY]" PROFILE_KEY="[$GW_KEY\\$PROFILE]" awk '
      { sub(/\r$/, "") }
      $0 == ENVIRON["KEY"] { inside = 1; print ENVIRON["PROFILE_KEY"] "\r"; next }
      inside && /^\[/ { inside = 0 }
      inside && NF { print $0 "\r" }' "$reg"
    printf '"StoreDatabase"="%s/store.db"\r\n' "$1"
    # Two incoming workers on one In take the same file (see the header).
    [ "$1" = "$B" ] && [ "${B_SECOND_IN:-0}" = 0 ] && printf '"RunInDir"=dword:00000000\r\n'
  } >> "$reg.new"
  cat "$reg.new" >> "$reg" && rm "$reg.new"
}

start_profile_connector() {  # gateway
  local home=$GW_ROOT/$1
  STZUDOVI_HOME=$home "$Z" run --profile $PROFILE >> "$home/logs/connector_$PROFILE.out" 2>&1 &
  echo $! > "$home/connector_$PROFILE.pid"
}

stop_profile_connectors() {
  local g pid
  for g in A B; do
    pid=$(cat "$GW_ROOT/$g/connector_$PROFILE.pid" 2>/dev/null) || continue
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$GW_ROOT/$g/connector_$PROFILE.pid"
  done
}

received() { zb store list received | wc -l; }

# One run; prints its line and the checks of its counts.
run() {  # connectors per gateway
  local per=$1
  GW_ROOT=$(mktemp -d)
  ROOTS+=("$GW_ROOT")
  chmod 700 "$GW_ROOT"
  # shellcheck source=demo/gateways_lib.sh
  source "$SOURCE/demo/gateways_lib.sh"
  gw_setup || { echo "set-up failed"; return 1; }
  za registry set "$GW_KEY" NotifyFlags dword:0 >/dev/null
  ((per == 2)) && { add_profile "$A"; add_profile "$B"; }
  make_files "$GW_ROOT"
  local i
  for ((i = 1; i <= M; i++)); do
    za store enqueue --from gateway1@stz.test --to gateway2@stz.test --subject "bench $i" \
      --body-file "$GW_ROOT/body.txt" --attach "$GW_ROOT/data.bin" --sign --encrypt >/dev/null || return 1
  done
  gw_start_connector B
  ((per == 2)) && start_profile_connector B
  gw_start_spool A && gw_start_spool B
  local start; start=$(now)
  gw_start_connector A
  ((per == 2)) && start_profile_connector A
  local limit=$((SECONDS + 60 + M / 2)) a_done=""
  while [ "$(received)" -lt "$M" ] && [ $SECONDS -lt $limit ]; do
    [ -z "$a_done" ] && [ "$(za store list outbox | wc -l)" = 0 ] && a_done=$(now)
    sleep 0.05
  done
  local end; end=$(now)
  local got; got=$(received)
  # What came after the last one (a second copy) should not come at all.
  sleep 2
  stop_profile_connectors
  gw_stop >/dev/null 2>&1
  local rate; rate=$(awk -v n="$got" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", n / (e - s) }')
  printf '%-36s %8s msg/s  (%d in %.1f s; A'"'"'s store empty after %.1f s)\n' "$per connector(s) per gateway" \
    "$rate" "$got" "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
    "$(awk -v s="$start" -v e="${a_done:-$end}" 'BEGIN { print e - s }')"
  local distinct files_out bad
  distinct=$(zb store list received | awk '{ print $NF }' | sort -u | wc -l)
  files_out=$(count_files "$A/mail/Sent")
  bad=$(count_files "$B/mail/In/Bad")
  printf '    B stored %d entries (%d subjects), A made %d files, B In/Bad %d, A outbox %d\n' \
    "$(received)" "$distinct" "$files_out" "$bad" "$(za store list outbox | wc -l)"
  printf '    B: %d files found delivered before, %d failed moves into Trash\n' \
    "$(grep -c 'was delivered before' "$B/logs/events.log")" "$(grep -c 'MoveFile failed' "$B/logs/events.log")"
  ((per == 2)) && printf '    A'"'"'s files by outgoing thread (one a connector): %s\n' "$(files_by_thread)"
  LAST_RATE=$rate
}

# A's queue file names end in the saving thread's id (and the hash).
files_by_thread() {
  find "$A/mail/Sent" -name '*.eml' | sed 's/.*-\([0-9A-F]*\)\.[0-9A-F]*\.eml$/\1/' | sort | uniq -c |
    awk '{ printf "%s%s by %s", sep, $1, $2; sep = ", " }'
}

# msg/s from the bound lines of the pipeline benchmarks.
bound_rates() {
  OUT_BOUND=$("$BENCH_DIR/bench_outgoing" | awk '$1 == "bound" { print $2 }')
  IN_BOUND=$("$BENCH_DIR/bench_incoming" | awk '$1 == "engine" && $2 == "sign+encrypt" { print $4 }')
}

max() { awk -v a="${1:-0}" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }

main() {
  echo "bench_gateways: $M messages of about 20 KB, engine sign+encrypt, from A's store to B's store"
  local round best1=0 best2=0 best_out=0 best_in=0
  for ((round = 1; round <= ${ROUNDS:-3}; round++)); do
    echo "round $round"
    run 1 || return 1
    best1=$(max "$best1" "$LAST_RATE")
    run 2 || return 1
    best2=$(max "$best2" "$LAST_RATE")
    [ "${BOUND:-yes}" = no ] && continue
    bound_rates
    echo "    bound: A $OUT_BOUND msg/s (bench_outgoing), B $IN_BOUND msg/s (bench_incoming)"
    best_out=$(max "$best_out" "$OUT_BOUND")
    best_in=$(max "$best_in" "$IN_BOUND")
  done
  echo "best of ${ROUNDS:-3} rounds: $best1 msg/s (one connector each), $best2 msg/s (two each)"
  [ "${BOUND:-yes}" = no ] && return 0
  awk -v o="$best_out" -v i="$best_in" -v r1="$best1" -v r2="$best2" 'BEGIN {
    serial = 1 / (1 / o + 1 / i); piped = o < i ? o : i
    printf "bound: A %.1f msg/s (bench_outgoing), B %.1f msg/s (bench_incoming)\n", o, i
    printf "  one after the other (one core): %.1f msg/s; both sides at once (two cores): %.1f msg/s\n", serial, piped
    printf "ratio to the one-core bound: %.2f (one connector each), %.2f (two each)\n", r1 / serial, r2 / serial
  }'
}
main
