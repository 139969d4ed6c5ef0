#!/usr/bin/env bash
# Crash test of two gateways: while A sends N messages to B (engine signed and
# encrypted with a report wanted, and some plain), A's and B's connectors and
# spool services are killed (SIGKILL) at random moments and started again.
# After a bounded drain: every message is in B's store once, every queue file
# lies in one place (A: Sent; B: Trash or In/Bad), none in Out or In, no file
# is partial and none was deleted (counted against the spools' logs), and A's
# outcomes and confirmations add up.
#   SEED=... N=... KILLS=... bash tests/e2e/gateways_crash.sh
# The seed (printed) replays the same kills and pauses (the gateways' own
# timing varies from run to run); the state folder is kept when a check fails.
set -uo pipefail
export LC_ALL=C.UTF-8
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
Z=${ZUDOVI:-$SOURCE/build/zudovi}
SEED=${SEED:-$(( $(date +%s) % 32768 ))}
N=${N:-40}
KILLS=${KILLS:-12}
DRAIN=${DRAIN:-120}  # seconds the gateways get to finish after the last kill
GW_ROOT=$(mktemp -d)
chmod 700 "$GW_ROOT"
WORK=$GW_ROOT/work
mkdir -p "$WORK"
# shellcheck source=demo/gateways_lib.sh
source "$SOURCE/demo/gateways_lib.sh"

# shellcheck source=tests/e2e/checks.sh
source "$SOURCE/tests/e2e/checks.sh"

# Every fourth message is plain; the others are protected by A's engine,
# which asks B for a report on them.
engine_message() { (($1 % 4 != 0)); }
subject_of() { printf 'crash %04d %s' "$1" "$(engine_message "$1" && echo engine || echo plain)"; }

QUEUED=0
enqueue() {  # count
  local i
  for ((i = QUEUED + 1; i <= QUEUED + $1; i++)); do
    local protect=()
    engine_message $i && protect=(--sign --encrypt --attach "$WORK/data.bin")
    za store enqueue --from gateway1@stz.test --to gateway2@stz.test --subject "$(subject_of $i)" \
      --body-file "$WORK/body.txt" "${protect[@]}" >/dev/null || fail "enqueue $i"
  done
  QUEUED=$((QUEUED + $1))
}

connector_pid() { cat "$GW_ROOT/$1/connector.pid" 2>/dev/null; }
spool_pid() { cat "$GW_ROOT/$1/services/SLNSPOOLSVC.pid" 2>/dev/null; }

# A process that exists and is not a zombie.
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

# Ends the process at once and waits until it is gone (the spool service is
# not our child: its pid is polled).
kill_now() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -KILL "$pid" 2>/dev/null || return 0
  wait "$pid" 2>/dev/null
  local tries=0
  while alive "$pid" && ((tries++ < 500)); do
    sleep 0.02
  done
}

KILLED_CONNECTORS=0
BUSY_KILLS=0
KILLED_SPOOLS=0
declare -A SPOOL_KILLS=([A]=0 [B]=0)

# The piece has work the moment before its kill: A's connector messages in
# the store, B's connector files in In, a spool files in Out.
busy() {  # gateway, piece (0 connector, 1 spool)
  local home=$GW_ROOT/$1
  if (($2 == 1)); then
    [ "$(eml_in "$home/mail/Out")" -gt 0 ]
  elif [ "$1" = A ]; then
    [ "$(za store list outbox | wc -l)" -gt 0 ] || [ "$(eml_in "$home/mail/In")" -gt 0 ]
  else
    [ "$(eml_in "$home/mail/In")" -gt 0 ]
  fi
}

# One kill: which piece and the pauses around it come from RANDOM (seeded).
kill_one() {
  local g=A piece=$((RANDOM % 2)) down_ms=$((RANDOM % 600))
  ((RANDOM % 2)) && g=B
  busy $g $piece && BUSY_KILLS=$((BUSY_KILLS + 1))
  if ((piece == 0)); then
    kill_now "$(connector_pid $g)"
    KILLED_CONNECTORS=$((KILLED_CONNECTORS + 1))
    sleep "$(printf '0.%03d' $down_ms)"
    gw_start_connector $g
  else
    kill_now "$(spool_pid $g)"
    KILLED_SPOOLS=$((KILLED_SPOOLS + 1))
    SPOOL_KILLS[$g]=$((SPOOL_KILLS[$g] + 1))
    sleep "$(printf '0.%03d' $down_ms)"
    gw_start_spool $g || fail "restart of $g's spool service"
  fi
  printf '%s%s ' $g "$( ((piece == 0)) && echo c || echo s)" >> "$WORK/kills"
}

# Whatever is not running (a kill during a start) starts again.
# The connector is judged by its process, not by zudovi status: one started a
# moment ago has not taken its lock yet, and a second one started beside it
# would be refused.
restart_missing() {
  local g pid
  for g in A B; do
    pid=$(connector_pid $g)
    [ -n "$pid" ] && alive "$pid" || gw_start_connector $g
    grep -q '^spool service .*: running' <<< "$(STZUDOVI_HOME=$GW_ROOT/$g "$Z" status)" || gw_start_spool $g
  done
}

eml_in() { find "$@" -maxdepth 1 -type f -name '*.eml' | wc -l; }

# Nothing waits anywhere, twice in a row a moment apart.
settled_once() {
  [ "$(za store list outbox | wc -l)" = 0 ] &&
    [ "$(eml_in "$A/mail/Out" "$A/mail/In" "$B/mail/Out" "$B/mail/In")" = 0 ] &&
    [ "$(zb store list received | wc -l)" -ge "$N" ]
}
settled() { settled_once && sleep 1.5 && settled_once; }

# The files of a folder whose name has the stem (the part before the first
# dot) of the given name, or that stem without a number that a spool or an
# incoming worker added to make the name free.
same_stem() {  # folder, name
  local stem=${2%%.*}
  find "$1" -maxdepth 1 -type f \( -name "$stem.*eml" -o -name "${stem%-[0-9]*}.*eml" \)
}

check_store() {
  zb store list received > "$WORK/received"
  local i missing=0 twice=0
  for ((i = 1; i <= N; i++)); do
    local n; n=$(grep -c "  $(subject_of $i)\$" "$WORK/received")
    ((n == 0)) && missing=$((missing + 1))
    ((n > 1)) && { twice=$((twice + 1)); echo "  '$(subject_of $i)' is $n times in B's store"; }
  done
  expect_eq "messages missing in B's store" 0 $missing
  # A message sent again after a kill would be a second file in A's Sent.
  RESENT=$(($(eml_in "$A/mail/Sent") - N))
  expect_eq "queue files A made more than once" 0 $RESENT
  expect_eq "messages more than once in B's store" 0 $twice
  expect_eq "entries in B's store" "$N" "$(wc -l < "$WORK/received")"

  za store list sent > "$WORK/sent"
  expect_eq "A's outbox" 0 "$(za store list outbox | wc -l)"
  expect_eq "A's sent entries" "$N" "$(wc -l < "$WORK/sent")"
  expect_eq "A's refused or failed entries" 0 "$(grep -vc '  \(sent\|confirmed\) ' "$WORK/sent")"
  ENGINE=0
  for ((i = 1; i <= N; i++)); do engine_message $i && ENGINE=$((ENGINE + 1)); done
  CONFIRMED=$(grep -c '  confirmed .*engine$' "$WORK/sent")
  expect_eq "confirmed plain messages" 0 "$(grep -c '  confirmed .*plain$' "$WORK/sent")"
  REPORTS=$(za store list received | wc -l)
}

# A file copied by a spool is byte for byte the one it came from.
check_copies() {  # sender's Sent, receiver's folders...
  local sent=$1; shift
  local f bad=0
  for f in $(find "$@" -maxdepth 1 -type f -name '*.eml'); do
    local src same=0
    for src in $(same_stem "$sent" "$(basename "$f")"); do cmp -s "$f" "$src" && same=1; done
    ((same)) || { bad=$((bad + 1)); echo "  $f: no file in $sent is the same"; }
  done
  expect_eq "files in $* that are not whole copies of a file in $sent" 0 $bad
}

# Each direction: the files the sender made lie in its Sent; the receiver
# holds one file per delivery, in Trash or In/Bad (a spool killed between a
# delivery and its log line delivers once more than it logs), and In/Bad
# holds only second copies: of a file delivered twice (byte for byte) or of
# an engine message sent twice (its hash in a Trash name).
check_direction() {  # sender, receiver (A or B)
  local from=$GW_ROOT/$1 to=$GW_ROOT/$2
  local log=$from/logs/spool.log
  local deliveries names
  deliveries=$(grep -c '^[-0-9]* [:0-9]* carried ' "$log")
  names=$(sed -n 's/^[-0-9]* [:0-9]* carried \([^ ]*\) -> .*/\1/p' "$log" | sort -u | wc -l)
  expect_eq "files in $from's Sent (names the spool carried)" "$names" "$(eml_in "$from/mail/Sent")"
  local unlogged=$(($(eml_in "$to/mail/Trash" "$to/mail/In/Bad") - deliveries))
  ((unlogged >= 0 && unlogged <= SPOOL_KILLS[$1])) ||
    fail "$2's Trash and In/Bad hold $unlogged files more than $1's spool logged deliveries (${SPOOL_KILLS[$1]} kills)"
  UNLOGGED+=" $unlogged"
  check_copies "$from/mail/Sent" "$to/mail/Trash" "$to/mail/In/Bad"
  local f first_copies=0
  for f in $(find "$to/mail/In/Bad" -maxdepth 1 -type f -name '*.eml'); do
    local same=0 t
    for t in $(same_stem "$to/mail/Trash" "$(basename "$f")"); do
      cmp -s "$f" "$t" && same=1
    done
    local hash; hash=$(basename "$f" | grep -o '\.[0-9A-F]\{64\}\.' | tr -d .)
    [ -n "$hash" ] && [ -n "$(find "$to/mail/Trash" -maxdepth 1 -name "*.$hash.eml")" ] && same=1
    ((same)) || { first_copies=$((first_copies + 1)); echo "  $f: in In/Bad without a copy in Trash"; }
  done
  expect_eq "files in $to's In/Bad that are not second copies" 0 $first_copies
  BAD_COPIES+=" $(eml_in "$to/mail/In/Bad")"
  REDELIVERED+=" $((deliveries - names))"
}

check_folders() {
  expect_eq "queue files left in Out and In (A Out, A In, B Out, B In)" "0 0 0 0" \
    "$(eml_in "$A/mail/Out") $(eml_in "$A/mail/In") $(eml_in "$B/mail/Out") $(eml_in "$B/mail/In")"
  BAD_COPIES="" REDELIVERED="" UNLOGGED=""
  check_direction A B
  check_direction B A
  # A save or a spool copy killed midway leaves its temporary file behind.
  TEMPS=$(find "$A/mail" "$B/mail" -type f ! -name '*.eml' | wc -l)
  find "$A/mail" "$B/mail" -type f ! -name '*.eml' | sed 's/^/  temporary left: /'
}

main() {
  printf 'Message text.\r\n' > "$WORK/body.txt"
  head -c 30000 /dev/urandom > "$WORK/data.bin"
  RANDOM=$SEED
  echo "gateways crash test: SEED=$SEED N=$N KILLS=$KILLS ($GW_ROOT)"
  gw_setup || { fail "set-up"; return; }
  trap 'gw_stop >/dev/null 2>&1' EXIT
  gw_start || { fail "start"; return; }
  # The messages are queued in bursts, one before each kill, so that the
  # kills fall while the gateways work as well as while they wait.
  local k start=$SECONDS
  for ((k = 1; k <= KILLS; k++)); do
    enqueue $(((N - QUEUED) / (KILLS - k + 1)))
    sleep "$(printf '0.%03d' $((RANDOM % 900)))"
    kill_one
  done
  enqueue $((N - QUEUED))
  echo "kills done in $((SECONDS - start)) s: $(cat "$WORK/kills")"
  restart_missing
  gw_wait "$DRAIN" "Drain" settled || fail "not settled within $DRAIN s"
  trap - EXIT
  gw_stop || fail "a process did not end cleanly"

  check_store
  check_folders
  echo "messages: $N ($ENGINE by the engine with a report wanted, $((N - ENGINE)) plain)"
  echo "kills: $KILLED_CONNECTORS connectors, $KILLED_SPOOLS spool services; $BUSY_KILLS of them with work waiting"
  echo "A: $CONFIRMED of $ENGINE engine messages confirmed by B's reports; $REPORTS reports received"
  echo "second deliveries by the spools (A->B, B->A):$REDELIVERED, and unlogged ones:$UNLOGGED;" \
    "second copies in In/Bad (B, A):$BAD_COPIES"
  echo "temporary files left behind: $TEMPS"
  # A report is made with the delivery or, after a kill between the two, by
  # the run that finds the message delivered.
  expect_eq "engine messages confirmed at A" "$ENGINE" "$CONFIRMED"
}

main
if [ $FAILS = 0 ]; then
  rm -rf "$GW_ROOT"
  echo "gateways crash test: all checks passed (SEED=$SEED)"
else
  echo "gateways crash test: $FAILS checks failed; SEED=$SEED N=$N KILLS=$KILLS replays it; state kept in $GW_ROOT"
  exit 1
fi
