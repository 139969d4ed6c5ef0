#!/usr/bin/env bash
# The main job on one machine: a gateway with its own state folder loads its
# configuration, makes a test PKI, builds a message as a connector would,
# reads it back, protects it with S/MIME and with the engine's container,
# queues one in the gateway store, and shows the logs.
set -euo pipefail
cd "$(dirname "$0")/.."
Z=${ZUDOVI:-$PWD/build/zudovi}
export STZUDOVI_HOME=${STZUDOVI_HOME:-$PWD/.stzudovi-demo}
rm -rf "$STZUDOVI_HOME"
mkdir -p "$STZUDOVI_HOME"
chmod 700 "$STZUDOVI_HOME"
WORK=$STZUDOVI_HOME/work
mkdir -p "$WORK"
step() { printf '\n== %s\n' "$*"; }

step "Configuration of an SMTP gateway, written by hand"
# The display name is windows-1251, as a connector on Windows writes it.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"ConnType"=dword:00000000\r\n"ConnName"="demo-gw"\r\n"INITmail_root"="%s/mail"\r\n"SMTPserver"="mail.stz.test"\r\n"my_email"="gateway1@stz.test"\r\n"POP3server"="pop.stz.test"\r\n"POP3mailbox"="gateway1@stz.test"\r\n"POP3dn"="\xd8\xeb\xfe\xe7"\r\n"POP3password"="demo-only"\r\n"OutputMessageFlags"=dword:00000000\r\n"InputMessageFlags"=dword:00000000\r\n"NotifyFlags"=dword:00000000\r\n"ArchiveFlags"=dword:00000000\r\n' \
  "$STZUDOVI_HOME" > "$STZUDOVI_HOME/registry.reg"
chmod 600 "$STZUDOVI_HOME/registry.reg"  # it holds passwords
"$Z" config show

step "A test PKI in the certificate stores (never for production)"
"$Z" certs init-test "$STZUDOVI_HOME"
"$Z" certs list

step "A message built through the assembly interface"
printf 'Hello from the gateway.\r\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82!\r\n' > "$WORK/body.txt"
printf 'quarterly figures\n' > "$WORK/report.txt"
"$Z" assemble --from gateway1@stz.test --from-name "Шлюз" --to user@peer.test --cc gateway2@stz.test \
  --subject "Отчёт за квартал" --body-file "$WORK/body.txt" --attach "$WORK/report.txt" \
  --date 1796292000 > "$WORK/message.eml"
printf -- '---- %s, whole (%s bytes) ----\n' "$WORK/message.eml" "$(wc -c < "$WORK/message.eml")"
tr -d '\r' < "$WORK/message.eml"
printf -- '---- end of %s ----\n' "$WORK/message.eml"

step "The same message read back through the parse interface"
"$Z" parse "$WORK/message.eml"

step "S/MIME: signed, verified, encrypted, decrypted"
# "smime analyse" prints the content code the inbox decides on, with its meaning.
"$Z" smime sign "$WORK/message.eml" "$WORK/signed.eml"
printf 'signed with the gateway certificate; content code of signed.eml: '
"$Z" smime analyse "$WORK/signed.eml"
printf 'verified:\n'
"$Z" smime verify "$WORK/signed.eml" "$WORK/verified.eml"
"$Z" smime encrypt "$WORK/message.eml" "$WORK/encrypted.eml"
printf 'encrypted for every recipient; content code of encrypted.eml: '
"$Z" smime analyse "$WORK/encrypted.eml"
"$Z" smime decrypt "$WORK/encrypted.eml" "$WORK/decrypted.eml"
printf 'decrypted with the gateway key: decrypted.eml, %s bytes\n' "$(wc -c < "$WORK/decrypted.eml")"

step "S/MIME refuses a recipient without a certificate (this step fails on purpose)"
"$Z" assemble --from gateway1@stz.test --to user@peer.test --to stranger@elsewhere.test --subject "No key" \
  --date 1796292000 > "$WORK/stranger.eml"
if "$Z" smime encrypt "$WORK/stranger.eml" "$WORK/stranger-encrypted.eml" 2>&1; then
  printf 'unexpected: the message was encrypted\n'
else
  printf '(refused, as it should be; the library logged it below)\n'
fi

step "The secure message engine's container: packed and unpacked"
"$Z" engine pack "$WORK/message.eml" "$WORK/message.qnt" --sign --report
"$Z" engine unpack "$WORK/message.qnt"

step "A connector queues a message in the gateway store"
"$Z" store enqueue --from gateway1@stz.test --to user@peer.test:SMTP --subject "Queued" \
  --body-file "$WORK/body.txt" --attach "$WORK/report.txt" --sign --smime
"$Z" store list outbox

step "Events the run reported (logs/events.log)"
events=$("$Z" events tail 10)
printf '%s\n' "${events:-(none)}"
printf '\nState folder of this run: %s\n' "$STZUDOVI_HOME"
