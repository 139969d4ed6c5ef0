#!/usr/bin/env bash
# Soak run of two gateways, by hand: A and B run for DURATION seconds under a
# steady stream from A to B (RATE messages a second: engine signed and
# encrypted with a report wanted, S/MIME signed, plain), with the send test
# and the cleanup on and short periods. Every SAMPLE seconds the resident
# memory and the open descriptors of both connectors and both spool services
# go into a CSV; at the end it prints the first, last and largest of each,
# whether every message arrived, and the events other than the expected ones.
#   DURATION=1800 RATE=4 SAMPLE=10 bash tests/e2e/gateways_soak.sh
set -uo pipefail
export LC_ALL=C.UTF-8
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
Z=${ZUDOVI:-$SOURCE/build/zudovi}
DURATION=${DURATION:-1800}
RATE=${RATE:-4}
SAMPLE=${SAMPLE:-10}
GW_ROOT=$(mktemp -d)
chmod 700 "$GW_ROOT"
WORK=$GW_ROOT/work
mkdir -p "$WORK"
CSV=${CSV:-$GW_ROOT/soak.csv}
# shellcheck source=demo/gateways_lib.sh
source "$SOURCE/demo/gateways_lib.sh"

# Events a gateway under load makes in its normal work: starts and stops,
# the spool service restarted while tests go unanswered (0x60020042), and
# the "No content type" of a report's part.
EXPECTED='60020010 |60020042 |E0020011 No content type$'

# Send test every 2 s (TestPeriod 0, twice InTimeCheck), cleanup every
# minute of files older than the lifetime (0 days: any).
soak_settings() {  # zudovi function
  local z=$1
  $z registry set "$GW_KEY" RunSendTest dword:1 >/dev/null &&
    $z registry set "$GW_KEY" OutputMessageFlags dword:400 >/dev/null &&
    $z registry set "$GW_KEY" TestPeriod dword:0 >/dev/null &&
    $z registry set "$GW_KEY" RunCleanup dword:1 >/dev/null &&
    $z registry set "$GW_KEY" CleanupTime dword:1 >/dev/null &&
    $z registry set "$GW_KEY" INITmeslifetime dword:0 >/dev/null
}

SENT=0
stream() {  # until the time is up
  local until=$1 pause
  pause=$(awk -v r="$RATE" 'BEGIN { printf "%.3f", 1 / r }')
  printf 'Soak body.\r\n' > "$WORK/body.txt"
  head -c 20000 /dev/urandom > "$WORK/data.bin"
  local i=0
  while [ $SECONDS -lt "$until" ]; do
    i=$((i + 1))
    local how=()
    case $((i % 3)) in
      0) how=(--sign --encrypt --attach "$WORK/data.bin") ;;
      1) how=(--sign --smime) ;;
    esac
    za store enqueue --from gateway1@stz.test --to gateway2@stz.test --subject "soak $i" \
      --body-file "$WORK/body.txt" "${how[@]}" >/dev/null || echo "enqueue $i failed"
    sleep "$pause"
  done
  echo $i > "$WORK/sent"
}

# Resident kB, its anonymous part (what a leak grows; mapped file pages
# come and go with the machine's other work) and the open descriptors of a
# pid ("- - -" when it is not there).
FIGURES=3
proc_figures() {
  local pid=$1
  if [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; then
    printf '%s %s %s' "$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")" \
      "$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status")" "$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)"
  else
    printf -- '- - -'
  fi
}

PROCS="A_connector B_connector A_spool B_spool"
pid_of() {
  case $1 in
    ?_connector) cat "$GW_ROOT/${1%%_*}/connector.pid" 2>/dev/null ;;
    ?_spool) cat "$GW_ROOT/${1%%_*}/services/SLNSPOOLSVC.pid" 2>/dev/null ;;
  esac
}

sample() {  # elapsed seconds
  local line="$1" p
  for p in $PROCS; do line+=",$(proc_figures "$(pid_of $p)" | tr ' ' ',')"; done
  line+=",$(za store list outbox | wc -l),$(zb store list received | wc -l)"
  line+=",$(count_files "$A/mail/Sent"),$(count_files "$B/mail/Trash")"
  echo "$line" >> "$CSV"
}

summary() {
  echo "samples: $CSV"
  awk -F, -v procs="$PROCS" -v f=$FIGURES 'NR == 1 { next } {
      n = split(procs, p, " ")
      for (i = 1; i <= n; i++) for (k = 0; k < f; k++) {
        v = $(2 + f * (i - 1) + k); key = i "," k
        if (v == "-") continue
        if (!(key in first)) first[key] = v
        last[key] = v
        if (v + 0 > max[key]) max[key] = v + 0
      }
    } END {
      n = split(procs, p, " ")
      printf "%-12s %24s %24s %20s\n", "", "RSS kB first/last/max", "anon kB first/last/max", "fds first/last/max"
      for (i = 1; i <= n; i++) {
        line = sprintf("%-12s", p[i])
        for (k = 0; k < f; k++)
          line = line sprintf(" %" (k < 2 ? 24 : 20) "s", first[i "," k] "/" last[i "," k] "/" max[i "," k])
        print line
      }
    }' "$CSV"
}

# The events of both gateways beside the expected ones, counted by text.
other_events() {
  local g
  for g in A B; do
    echo "$g's other events:"
    sed 's/^[-0-9]* [:0-9]* pid [0-9]* tid [0-9]* cat [0-9]* //' "$GW_ROOT/$g/logs/events.log" |
      grep -Ev "^($EXPECTED)" | sed 's/[0-9A-F]\{64\}/<hash>/g; s/pid [0-9]*/pid N/g' | sort | uniq -c |
      sort -rn | head -20
  done
}

main() {
  echo "gateways soak: ${DURATION}s, $RATE msg/s, samples every ${SAMPLE}s ($GW_ROOT)"
  gw_setup || return 1
  soak_settings za && soak_settings zb || return 1
  trap 'gw_stop >/dev/null 2>&1' EXIT
  gw_start || return 1
  echo "seconds,$(for p in $PROCS; do printf '%s_rss_kb,%s_anon_kb,%s_fds,' $p $p $p; done)A_outbox,B_received,A_sent_files,B_trash_files" \
    > "$CSV"
  local start=$SECONDS
  stream $((start + DURATION)) &
  local streamer=$!
  while [ $((SECONDS - start)) -lt "$DURATION" ]; do
    sample $((SECONDS - start))
    sleep "$SAMPLE"
  done
  wait $streamer
  gw_wait 60 "Drain" eval '[ "$(za store list outbox | wc -l)" = 0 ] && [ "$(count_files "$B/mail/In")" = 0 ]'
  sample $((SECONDS - start))
  trap - EXIT
  gw_stop || echo "a process did not end cleanly"
  local sent received
  sent=$(cat "$WORK/sent")
  received=$(zb store list received | grep -c '  soak [0-9]*$')
  echo "messages: $sent queued at A, $received in B's store, $(za store list sent | grep -c '  confirmed  ') confirmed at A"
  summary
  other_events
  echo "state kept in $GW_ROOT"
}

main
