# Two gateways on one machine, A (gateway1@stz.test) and B (gateway2@stz.test),
# each with a state folder of its own as two machines would have. Sourced by
# demo/gateways.sh and the end-to-end test; they set Z (the zudovi tool) and
# GW_ROOT (an empty folder for both gateways) first.
#   gw_setup        test PKI, configurations, spool services registered
#   gw_start        both connectors and both spool services, until they run
#   gw_start_connector G, gw_start_spool G   one of them (G is A or B)
#   gw_stop         SIGTERM to the connectors, the spool services stopped
#   za/zb ARGS      zudovi as gateway A/B
#   gw_wait SECONDS TEXT CHECK...   runs CHECK until it succeeds, with a progress line
A=$GW_ROOT/A
B=$GW_ROOT/B
GW_KEY='HKEY_LOCAL_MACHINE\Software\QUENTARA\stelvin-gw-M'

za() { STZUDOVI_HOME=$A "$Z" "$@"; }
zb() { STZUDOVI_HOME=$B "$Z" "$@"; }

# One test PKI for both: each gateway keeps its own key in My and finds the
# other in AddressBook. Its own certificate leaves AddressBook, so that an
# address of the shared test domain leads to the peer only.
gw_make_pki() {
  "$Z" certs init-test "$GW_ROOT/pki" >/dev/null
  local g
  for g in "$A" "$B"; do cp -r "$GW_ROOT/pki/certs" "$g/"; done
  rm "$A/certs/LocalMachine/My/gw2.pem" "$A/certs/LocalMachine/AddressBook/gw1.pem"
  rm "$B/certs/CurrentUser/My/gw1.pem" "$B/certs/LocalMachine/AddressBook/gw2.pem"
}

reg_line() { printf '"%s"=%s\r\n' "$1" "$2"; }
dword() { printf 'dword:%08x' "$1"; }

# home, own address, connection lines; short periods so that mail moves
# within a second; the send test and the cleanup stay off.
gw_write_registry() {
  local home=$1 email=$2 connection=$3
  {
    printf 'REGEDIT4\r\n\r\n[%s]\r\n' "$GW_KEY"
    printf '%s\n' "$connection"
    reg_line INITmail_root "\"$home/mail\""
    reg_line SMTPserver '"mail.stz.test"'
    reg_line my_email "\"$email\""
    reg_line POP3server '"pop.stz.test"'
    reg_line POP3mailbox "\"$email\""
    reg_line POP3password '"demo-only"'
    reg_line OutputMessageFlags "$(dword 0)"
    reg_line InputMessageFlags "$(dword 0)"
    reg_line NotifyFlags "$(dword 1)"  # the engine's messages ask for a delivery report
    reg_line ArchiveFlags "$(dword 0)"
    reg_line CertificateFlags "$(dword 0)"
    reg_line TimeCheckCrl "$(dword 24)"
    reg_line OutTimeCheck "$(dword 1)"
    reg_line InTimeCheck "$(dword 1)"
    reg_line SpoolInterval "$(dword 200)"
    reg_line RunSendTest "$(dword 0)"
    reg_line RunCleanup "$(dword 0)"
    printf '\r\n[HKEY_CURRENT_USER\\Software\\QUENTARA\\stelvin-gw-M]\r\n'
    reg_line LastCRLUpdate "$(dword "$(date +%s)")"
  } > "$home/registry.reg"
  chmod 600 "$home/registry.reg"  # it holds passwords
}

# A connects an Exchange organisation (so it may address Exchange names), B
# is an SMTP gateway.
gw_setup() {
  mkdir -p -m 700 "$A" "$B"
  mkdir -p -m 700 "$A/logs" "$B/logs"
  gw_make_pki
  gw_write_registry "$A" gateway1@stz.test "$(reg_line ConnType "$(dword 1)"; reg_line ConnName '"exchange-gw"'
    reg_line ReturnAddrType "$(dword 0)"; reg_line ReturnAddr '"gateway1@stz.test"'; reg_line EXDN '"Gateway One"'
    reg_line EXAddr '"/o=STZ/ou=First Site/cn=Recipients/cn=gateway1"'
    reg_line EXrfc822AddrNum "$(dword 1)"; reg_line EXrfc822Addr_0 '"gateway1@stz.test"')"
  gw_write_registry "$B" gateway2@stz.test "$(reg_line ConnType "$(dword 0)"; reg_line ConnName '"smtp-gw"')"
  # The queue folders are made by the first load of each configuration.
  za config show >/dev/null && zb config show >/dev/null
  za spool --install --peer-in "$B/mail/In" >/dev/null
  zb spool --install --peer-in "$A/mail/In" >/dev/null
}

gw_start() {
  local g
  for g in A B; do
    gw_start_connector $g
    gw_start_spool $g
  done
  gw_wait 10 "Connectors and spool services start" gw_running
}

# One piece of gateway A or B, started again after a kill too.
gw_start_connector() {
  local home=$GW_ROOT/$1
  STZUDOVI_HOME=$home "$Z" run >> "$home/logs/connector.out" 2>&1 &
  echo $! > "$home/connector.pid"
}
gw_start_spool() { STZUDOVI_HOME=$GW_ROOT/$1 "$Z" service start SLNSPOOLSVC >/dev/null; }

# Both connectors and both spool services run, as zudovi status sees them.
gw_running() {
  local s
  for s in "$(za status)" "$(zb status)"; do
    grep -q '^connector: running' <<< "$s" && grep -q '^spool service .*: running' <<< "$s" || return 1
  done
}

# Ends what gw_start started; false when something did not end cleanly, with
# the piece, its exit status and the end of its output on stderr.
gw_stop() {
  local ok=0 g pid rc
  for g in A B; do
    pid=$(cat "$GW_ROOT/$g/connector.pid" 2>/dev/null) || continue
    kill -TERM "$pid" 2>/dev/null || true
  done
  za service stop SLNSPOOLSVC > "$GW_ROOT/A/logs/spool-stop.out" 2>&1 & local stop_a=$!
  zb service stop SLNSPOOLSVC > "$GW_ROOT/B/logs/spool-stop.out" 2>&1 || gw_stop_failed B "spool service stop" $?
  wait "$stop_a" || gw_stop_failed A "spool service stop" $?
  for g in A B; do
    pid=$(cat "$GW_ROOT/$g/connector.pid" 2>/dev/null) || continue
    wait "$pid"
    rc=$?
    ((rc == 0)) || gw_stop_failed $g connector $rc
    rm -f "$GW_ROOT/$g/connector.pid"
  done
  return $ok
}

gw_stop_failed() {  # gateway, piece, status
  ok=1
  local out=$GW_ROOT/$1/logs/connector.out
  [ "$2" = connector ] || out=$GW_ROOT/$1/logs/spool-stop.out
  {
    echo "$1's $2 ended with status $3; the end of its output:"
    tail -n 15 "$out" 2>/dev/null | sed 's/^/  /'
    [ "$2" = connector ] || tail -n 5 "$GW_ROOT/$1/logs/spool.log" 2>/dev/null | sed 's/^/  spool log: /'
  } >&2
}

gw_wait() {
  local limit=$1 text=$2; shift 2
  local start=$SECONDS
  while ! "$@"; do
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      printf '\r%s: not done after %ss\n' "$text" "$limit"
      return 1
    fi
    [ -t 1 ] && printf '\r%s ... %ss' "$text" $((SECONDS - start))
    sleep 0.3
  done
  printf '\r%s: done in %ss\n' "$text" $((SECONDS - start))
}

# Queue files in a folder (not below it).
count_files() { find "$1" -maxdepth 1 -type f -name "${2:-*.eml}" | wc -l; }

# A's store entry id of a message by its subject ("" when none).
sent_id() { za store list sent | awk -v s="  $1" 'substr($0, length($0) - length(s) + 1) == s { print $1; exit }'; }
# B's received entries by subject (R ids, one a line).
received_ids() { zb store list received | awk -v s="  $1" 'substr($0, length($0) - length(s) + 1) == s { print $1 }'; }
# B's received-mail log has a line of a failed status for the subject.
refused_in_log() {
  awk -F, -v s="$(iconv -f utf-8 -t cp1251 <<< "$1")" '$6 == s && $2 != "0" { found = 1 } END { exit !found }' \
    "$B/logs/slnrecv.log"
}
