#!/usr/bin/env bash
# The main job: two gateways, A and B, each with its own state folder, carry
# a range of messages from A's store to B's store, protected, verified and
# reported back; then one message that B's input policy refuses. Prints one
# row per message and exits 0 only when every row is as expected.
set -euo pipefail
export LC_ALL=C.UTF-8  # lengths of texts in characters
cd "$(dirname "$0")/.."
Z=${ZUDOVI:-$PWD/build/zudovi}
GW_ROOT=${GW_ROOT:-$PWD/.stzudovi-gateways}
TNEF_DIR=${TNEF_DIR:-$PWD/../shared/tnef}
rm -rf "$GW_ROOT"
mkdir -p -m 700 "$GW_ROOT"
WORK=$GW_ROOT/work
mkdir -p "$WORK"
# shellcheck source=demo/gateways_lib.sh
source demo/gateways_lib.sh

step() { printf '\n== %s\n' "$*"; }

# One row a message: subject, protection asked, what is expected
# ("B": delivered to B, "A-refuses", "B-refuses"), B's protection flags
# (1 encrypted, 2 signed), whether A's engine asks for a report, the
# attachments' file names (":" between them).
ROWS=()
row() { ROWS+=("$1|$2|$3|$4|$5|$6"); }

make_files() {
  printf 'Hello from gateway A.\r\n' > "$WORK/body.txt"
  printf 'Quarterly figures attached.\r\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xb8\xd0\xb7 \xd1\x88\xd0\xbb\xd1\x8e\xd0\xb7\xd0\xb0 A.\r\n' > "$WORK/cyrillic.txt"
  printf 'quarterly figures\r\n' > "$WORK/report.txt"
  printf 'Q3: 1 234 567\r\n' > "$WORK/Отчёт за квартал.txt"
  head -c 20000 /dev/urandom > "$WORK/image.bin"
  "$Z" assemble --from user@peer.test --to gateway1@stz.test --subject "Forwarded note" --body-file "$WORK/body.txt" \
    --date 1796292000 > "$WORK/note.eml"
}

# Queues one message at A and notes its row; the options after "--" go to
# "store enqueue".
queue() {
  local subject=$1 asked=$2 expect=$3 flags=$4 report=$5; shift 5
  [ "$1" = -- ] && shift
  local names=""
  local args=("$@") i
  for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[i]}" = --attach ] && names+="${names:+:}$(basename "${args[i + 1]}")"
  done
  za store enqueue --from gateway1@stz.test --subject "$subject" --body-file "$WORK/body.txt" "$@" >/dev/null
  row "$subject" "$asked" "$expect" "$flags" "$report" "$names"
}

queue_range() {
  local to=gateway2@stz.test
  queue "Plain" "none" B 0 no -- --to $to --attach "$WORK/report.txt"
  queue "Engine signed" "engine: sign" B 2 yes -- --to $to --sign
  queue "Engine signed and encrypted" "engine: sign+encrypt" B 3 yes -- --to $to --sign --encrypt \
    --attach "$WORK/image.bin"
  queue "S/MIME detached" "S/MIME: sign" B 2 no -- --to $to --sign --smime
  queue "S/MIME opaque" "S/MIME: opaque sign" B 2 no -- --to $to --sign --smime --opaque
  queue "S/MIME encrypted" "S/MIME: encrypt" B 1 no -- --to $to --encrypt --smime
  # No certificate of its own: the engine encrypts for the domain's, which is B's.
  queue "Отчёт за квартал" "engine: sign+encrypt" B 3 yes -- --to "\"Иван Петров\" <petrov@stz.test>" \
    --sign --encrypt --body-file "$WORK/cyrillic.txt" \
    --attach "$WORK/Отчёт за квартал.txt"
  queue "Attached message (.eml)" "engine: sign" B 2 yes -- --to $to --sign --attach "$WORK/note.eml"
  queue "To an Exchange name" "engine: sign" B 2 yes -- --to "/o=STZ/ou=Second Site/cn=Recipients/cn=petrov:EX" \
    --to $to --sign
  # A is an Exchange connector: a Notes name is not one it may send to.
  queue "To a Notes name" "engine: sign" A-refuses 0 no -- --to "Ivan Petrov/Sales/STZ:NOTES" --sign
  if [ -d "$TNEF_DIR" ]; then
    cp "$TNEF_DIR/two-files.tnef" "$WORK/winmail.dat"
    queue "TNEF sample" "engine: sign+encrypt" B 3 yes -- --to $to --sign --encrypt --attach "$WORK/winmail.dat"
  else
    echo "(no TNEF samples in $TNEF_DIR: that row is left out)"
  fi
}

count_rows() {  # expect [report]
  local r n=0
  for r in "${ROWS[@]}"; do
    IFS='|' read -r _ _ expect _ report _ <<< "$r"
    [ "$expect" = "$1" ] && { [ -z "${2:-}" ] || [ "$report" = "$2" ]; } && n=$((n + 1))
  done
  echo $n
}

all_delivered_and_confirmed() {
  [ "$(zb store list received | wc -l)" -ge "$(count_rows B)" ] &&
    [ "$(za store list sent | grep -c '  confirmed  ')" -ge "$(count_rows B yes)" ] &&
    [ "$(za store list outbox | wc -l)" -eq 0 ]
}

refused_in_bad() { [ "$(count_files "$B/mail/In/Bad")" -ge 1 ] && [ "$(count_files "$B/mail/In")" -eq 0 ]; }

# Everything A was told by B's reports, and what B's store holds.
snapshot() {
  : > "$WORK/reports.txt"
  local id
  for id in $(za store list received | awk '{ print $1 }'); do za store show "$id" >> "$WORK/reports.txt"; done
}

# The signer B's engine named in its report on the message of hash h.
engine_signer() {
  awk -v h="$1" '/^Attachment:/ { signer = "" } /^Подписано:/ { signer = $0 }
    index($0, h) && signer != "" { sub(/.*E=/, "", signer); sub(/,.*/, "", signer); print signer; exit }' \
    "$WORK/reports.txt"
}

verified_text() {  # flags signer
  local what=""
  (($1 & 2)) && what="signed by ${2:-?}"
  (($1 & 1)) && what+="${what:+, }encrypted"
  echo "${what:-not protected}"
}

attachment_text() {  # B's received id
  zb store show "$1" | sed -n 's/^Attachment: \(.*\), \([0-9]*\) bytes,.*/\1 (\2)/p' | paste -sd ';' | sed 's/;/; /g'
}

# Checks one row and prints it; false when it is not as expected.
check_row() {
  IFS='|' read -r subject asked expect flags report names <<< "$1"
  local verified="" atts="-" confirmed="-" ok=yes id
  local ids; ids=$(received_ids "$subject")
  case $expect in
    B)
      if [ "$(echo "$ids" | grep -c .)" != 1 ]; then
        verified="$(echo "$ids" | grep -c .) times in B's store"; ok=no
      else
        local show got_flags hash signer=""
        show=$(zb store show "$ids")
        got_flags=$(($(sed -n 's/^Flags: //p' <<< "$show") & 3))
        hash=$(za store show "$(sent_id "$subject")" | sed -n 's/^Hash: //p')
        if [ "$report" = yes ]; then
          signer=$(engine_signer "$hash")
          confirmed=$(za store show "$(sent_id "$subject")" | grep -q '^Ticket:' && echo yes || echo NO)
          [ "$confirmed" = yes ] || ok=no
        elif ((got_flags & 2)); then
          signer="$(sed -n 's/^From: \([^ ]*\).*/\1/p' <<< "$show") (= From)"
        fi
        verified=$(verified_text "$got_flags" "$signer")
        [ "$got_flags" = "$flags" ] || ok=no
        atts=$(attachment_text "$ids")
        local n
        IFS=':' read -ra wanted <<< "$names"
        for n in "${wanted[@]}"; do grep -qF "$n (" <<< "$atts" || ok=no; done
      fi ;;
    A-refuses)
      verified="refused at A (not sent)"
      [ -z "$ids" ] && za store list sent | grep -q "  refused  .*  $subject\$" || ok=no ;;
    B-refuses)
      verified="refused by B's policy: in In/Bad"
      [ -z "$ids" ] && refused_in_log "$subject" || ok=no
      [ "$(count_files "$B/mail/In/Bad")" = 1 ] || ok=no ;;
  esac
  table_line "$subject" "$asked" "$verified" "${atts:--}" "$confirmed"
  [ $ok = yes ] || printf '    ^ not as expected\n'
  [ $ok = yes ]
}

# Columns padded by characters, not bytes: the texts hold Cyrillic.
table_line() {
  local widths=(28 29 44 38) i line=""
  for i in 0 1 2 3; do
    local text=$1 w=${widths[i]}
    shift
    line+="$text$(printf '%*s' $((${#text} < w ? w - ${#text} + 1 : 1)) '')"
  done
  printf '%s%s\n' "$line" "$1"
}

print_table() {
  echo
  table_line "message" "protection asked" "what B verified" "delivered attachments (bytes)" "report at A"
  local r bad=0
  for r in "${ROWS[@]}"; do check_row "$r" || bad=$((bad + 1)); done
  echo "(A asks B for a delivery report on every message its engine protects: \"NotifyFlags\" 0x1. An S/MIME"
  echo " signer is accepted only when it is the From address.)"
  return $bad
}

main() {
  step "Two gateways: test PKI, configurations, spool services ($GW_ROOT)"
  gw_setup
  printf 'A: %s (Exchange connector, gateway1@stz.test)\nB: %s (SMTP connector, gateway2@stz.test)\n' "$A" "$B"
  trap 'gw_stop || true' EXIT
  gw_start
  step "Messages queued in A's store"
  make_files
  queue_range
  za store list outbox
  step "Carried, verified, reported"
  local ok=0
  gw_wait 40 "B's store fills, A's sent mail is confirmed" all_delivered_and_confirmed || ok=1
  step "B now demands encryption; A sends one unencrypted message"
  zb registry set "$GW_KEY" InputMessageFlags dword:1 >/dev/null
  queue "Unencrypted to B" "none" B-refuses 0 no -- --to gateway2@stz.test
  gw_wait 20 "B refuses it into In/Bad" refused_in_bad || ok=1
  snapshot
  step "Status of both gateways"
  printf 'A: '; za status | sed '/^last events/,$d'
  printf 'B: '; zb status | sed '/^last events/,$d'
  print_table || ok=1
  step "Stopping both gateways"
  trap - EXIT
  gw_stop || ok=1
  printf 'Logs: %s/logs and %s/logs (events.log, slnsent.log, slnrecv.log, spool.log, connector.out)\n' "$A" "$B"
  [ $ok = 0 ] && echo "All rows as expected." || echo "Some rows are not as expected."
  return $ok
}

main
