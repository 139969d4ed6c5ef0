#!/usr/bin/env bash
# End to end: gateways A and B of the built tool (connectors and spool
# services as processes) carry a plain, an engine-protected and an S/MIME
# message from A's store to B's, B's report confirms the engine's one at A,
# and a message B's policy refuses ends in B's In/Bad. Checks B's store, both
# sides' logs, the queue folders and A's store. The state folder is kept
# when a check fails.
set -uo pipefail
export LC_ALL=C.UTF-8
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
Z=${ZUDOVI:-$SOURCE/build/zudovi}
GW_ROOT=$(mktemp -d)
chmod 700 "$GW_ROOT"
WORK=$GW_ROOT/work
mkdir -p "$WORK"
# shellcheck source=demo/gateways_lib.sh
source "$SOURCE/demo/gateways_lib.sh"

# shellcheck source=tests/e2e/checks.sh
source "$SOURCE/tests/e2e/checks.sh"

PLAIN="Plain with a text file"
ENGINE="Сводка за квартал"
SMIME="S/MIME signed"
REFUSED="Unencrypted to B"

make_files() {
  printf 'Plain body.\r\n' > "$WORK/plain.txt"
  # "Привет от шлюза A." in UTF-8; the store keeps it in windows-1251.
  printf '\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbe\xd1\x82 \xd1\x88\xd0\xbb\xd1\x8e\xd0\xb7\xd0\xb0 A.\r\n' \
    > "$WORK/cyrillic.txt"
  printf 'a,b\r\n1,2\r\n' > "$WORK/table.csv"
  head -c 50000 /dev/urandom > "$WORK/Данные.bin"
}

enqueue() {  # subject body-file options...
  local subject=$1 body=$2; shift 2
  za store enqueue --from gateway1@stz.test --to gateway2@stz.test --subject "$subject" --body-file "$body" "$@" \
    >/dev/null || fail "enqueue $subject"
}

delivered() {
  [ "$(zb store list received | wc -l)" -ge 3 ] && [ "$(za store list sent | grep -c '  confirmed  ')" -ge 1 ]
}
refused_in_bad() { [ "$(count_files "$B/mail/In/Bad")" -ge 1 ] && [ "$(count_files "$B/mail/In")" -eq 0 ]; }

# The bytes each attachment should arrive with: "name sha256" lines.
digests() {
  local f
  for f in "$@"; do printf '%s, %s bytes, SHA-256 %s\n' "$(basename "$f")" "$(wc -c < "$f")" \
    "$(sha256sum "$f" | awk '{ print toupper($1) }')"; done
}

check_received() {  # subject, expected flags, body file, attachments...
  local subject=$1 flags=$2 body=$3; shift 3
  local ids; ids=$(received_ids "$subject")
  expect_eq "$subject: times in B's store" 1 "$(grep -c . <<< "$ids")"
  [ -n "$ids" ] || return
  local show; show=$(zb store show "$(head -1 <<< "$ids")")
  expect_eq "$subject: sender" "gateway1@stz.test (SMTP)" "$(sed -n 's/^From: //p' <<< "$show")"
  expect_eq "$subject: subject" "$subject" "$(sed -n 's/^Subject: //p' <<< "$show")"
  expect_eq "$subject: protection" "$flags" "$(($(sed -n 's/^Flags: //p' <<< "$show") & 3))"
  expect_eq "$subject: body" "$(tr -d '\r' < "$body")" "$(sed '1,/^$/d' <<< "$show" | tr -d '\r' | sed '/^$/d')"
  expect_eq "$subject: attachments" "$(digests "$@")" \
    "$(sed -n 's/^Attachment: \(.*\), flags 0x[0-9A-F]*, \(SHA-256 .*\)/\1, \2/p' <<< "$show")"
}

# Lines of a log with the given status ("0" or "failed") and subject.
log_lines() {  # log, status, subject
  awk -F, -v s="$(iconv -f utf-8 -t cp1251 <<< "$3")" -v want="$2" \
    '$0 ~ s && ((want == "0") == ($2 == "0")) { n++ } END { print n + 0 }' "$1"
}

check_logs() {
  local s
  for s in "$PLAIN" "$ENGINE" "$SMIME" "$REFUSED"; do
    expect_eq "A's sent-mail lines of '$s'" 1 "$(log_lines "$A/logs/slnsent.log" 0 "$s")"
  done
  for s in "$PLAIN" "$ENGINE" "$SMIME"; do
    expect_eq "B's received-mail lines of '$s'" 1 "$(log_lines "$B/logs/slnrecv.log" 0 "$s")"
  done
  expect_eq "B's received-mail lines, refused one" 1 "$(log_lines "$B/logs/slnrecv.log" failed "$REFUSED")"
  expect_eq "B's received-mail lines" 4 "$(wc -l < "$B/logs/slnrecv.log")"
  # The report on the engine's message: sent by B, received by A.
  expect_eq "B's report lines" 1 "$(grep -ac 'SLNNOTIF.TXT' "$B/logs/slnsent.log")"
  expect_eq "A's received report lines" 1 "$(log_lines "$A/logs/slnrecv.log" 0 "$ENGINE")"
  expect_eq "A's spool lines" 4 "$(grep -c '\.eml' "$A/logs/spool.log")"
}

check_folders() {
  local hash=$1
  expect_eq "files left in A's Out, B's In" "0 0" "$(count_files "$A/mail/Out") $(count_files "$B/mail/In")"
  expect_eq "files in A's Sent" 4 "$(count_files "$A/mail/Sent")"
  expect_eq "files in B's Trash" 3 "$(count_files "$B/mail/Trash")"
  expect_eq "B's Trash names with the engine's hash" 1 "$(count_files "$B/mail/Trash" "*.$hash.eml")"
  expect_eq "files in B's In/Bad" 1 "$(count_files "$B/mail/In/Bad")"
  "$Z" parse "$B/mail/In/Bad"/*.eml | grep -qF "\"subject\": \"$REFUSED\"" ||
    fail "B's In/Bad does not hold the refused message"
  expect_eq "temporary files" "" "$(find "$A/mail" "$B/mail" -name '*.tmp*')"
}

check_sent_store() {
  local hash=$1 s
  for s in "$PLAIN" "$SMIME" "$REFUSED"; do
    expect_eq "A's state of '$s'" "State: sent" "$(za store show "$(sent_id "$s")" | sed -n 's/ at .*//; /^State:/p')"
  done
  local show; show=$(za store show "$(sent_id "$ENGINE")")
  grep -q '^Ticket: ' <<< "$show" || fail "the engine's message is not confirmed at A"
  [[ $hash =~ ^[0-9A-F]{64}$ ]] || fail "A's hash of the engine's message: '$hash'"
  local received; received=$(zb store show "$(received_ids "$ENGINE" | head -1)" | sed -n 's/^Hash: //p')
  expect_eq "B's hash of the engine's message" "$hash" "$received"
  za store list received > "$WORK/reports"
  expect_eq "reports at A" 1 "$(wc -l < "$WORK/reports")"
  za store show "$(awk '{ print $1; exit }' "$WORK/reports")" | grep -q "Хэш-функция сообщения:$hash" ||
    fail "B's report does not name the hash"
}

main() {
  gw_setup || { fail "set-up"; return; }
  gw_start || { fail "start"; gw_stop; return; }
  make_files
  enqueue "$PLAIN" "$WORK/plain.txt" --attach "$WORK/table.csv"
  enqueue "$ENGINE" "$WORK/cyrillic.txt" --sign --encrypt --attach "$WORK/Данные.bin" --attach "$WORK/table.csv"
  enqueue "$SMIME" "$WORK/plain.txt" --sign --smime
  gw_wait 60 "delivered and confirmed" delivered || fail "not delivered in time"
  zb registry set "$GW_KEY" InputMessageFlags dword:1 >/dev/null
  enqueue "$REFUSED" "$WORK/plain.txt"
  gw_wait 30 "refused by B" refused_in_bad || fail "not refused in time"
  gw_stop || fail "a process did not end cleanly"

  local hash; hash=$(za store show "$(sent_id "$ENGINE")" | sed -n 's/^Hash: //p')
  check_received "$PLAIN" 0 "$WORK/plain.txt" "$WORK/table.csv"
  check_received "$ENGINE" 3 "$WORK/cyrillic.txt" "$WORK/Данные.bin" "$WORK/table.csv"
  check_received "$SMIME" 2 "$WORK/plain.txt"
  expect_eq "refused message in B's store" "" "$(received_ids "$REFUSED")"
  check_logs
  check_folders "$hash"
  check_sent_store "$hash"
}

main
if [ $FAILS = 0 ]; then
  rm -rf "$GW_ROOT"
  echo "two gateways: all checks passed"
else
  echo "two gateways: $FAILS checks failed; state kept in $GW_ROOT"
  exit 1
fi
