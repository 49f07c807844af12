#!/usr/bin/env bash
# SMTP STARTTLS and POP3 STLS through Zarnel against aiosmtpd and dovecot with
# a certificate made here, directly and through tinyproxy (CONNECT) and dante
# (SOCKS4, SOCKS5); then on the same relay a plain session that never asks for
# TLS though the server offers it. smtplib and poplib trust only that
# certificate.
# Usage: mail_tls.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

smtp_port=$(free_port)
pop3_port=$(free_port)
tinyproxy_port=$(free_port)
dante_port=$(free_port)
mail() { timeout 120 "$PYTHON" "$PEERS/mail_client.py" "$@"; }

cert=$WORK/tls/cert.pem
key=$WORK/tls/key.pem
mkdir -p "$WORK/tls"
# Its stderr is a progress bar; shown only if it fails.
if ! openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$key" -out "$cert" 2>"$WORK/openssl.out"; then
  cat "$WORK/openssl.out" >&2
fi

start_smtp_store "$smtp_port" "$WORK/stored" "$cert" "$key"
start_tinyproxy "$tinyproxy_port" "$WORK/tinyproxy" "ConnectPort $smtp_port" "ConnectPort $pop3_port"
start_danted "$dante_port"

mkdir -p "$WORK/pop3-expected"
mail make-mail "$WORK/pop3-expected/1" one 40
mail make-mail "$WORK/pop3-expected/2" two 2000
mail make-mail "$WORK/pop3-expected/3" three 26000
start_dovecot "$pop3_port" tester 'pop-secret' 'ssl = yes' "ssl_cert = <$cert" "ssl_key = <$key"
deliver_pop3_expected tester

# smtp_session NAME PORT [CA]: a 3000-line mail to NAME@, stored byte-identical.
smtp_session() {
  mail make-mail "$WORK/sent-$1.eml" "$1" 3000
  mail smtp-send "$2" "$WORK/sent-$1.eml" "$1@example.test" "${@:3}" >"$WORK/smtp-$1.log" 2>&1 &&
    same_file "$WORK/stored/$1.eml" "$WORK/sent-$1.eml"
}
pop3_session() { mail pop3-check "$2" tester 'pop-secret' "$WORK/pop3-expected" "${@:3}" 2>"$WORK/pop3-$1.log"; }

mail_routes "$tinyproxy_port" "$dante_port"
for route in "${routes[@]}"; do
  IFS='|' read -r name label settings <<<"$route"
  read -ra proxy <<<"$settings"

  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 "PortOut=$smtp_port" Protocol=1 Timeout=30 "${proxy[@]}"
  check "SMTP STARTTLS $label: EHLO, STARTTLS, EHLO, 3000-line mail with dot lines stored byte-identical" \
    smtp_session "tls-$name" "$port" "$cert"
  if [[ $name != direct ]]; then
    check "SMTP STARTTLS $label: the proxy carried it" carried_by "$name" "$smtp_port"
  fi
  check "SMTP plain after STARTTLS $label, same relay: mail stored byte-identical" \
    smtp_session "plain-$name" "$port"

  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 "PortOut=$pop3_port" Protocol=2 Timeout=30 "${proxy[@]}"
  check "POP3 STLS $label: STLS, login, STAT, LIST, UIDL, TOP, RETR of all three byte-identical, QUIT" \
    pop3_session "tls-$name" "$port" "$cert"
  if [[ $name != direct ]]; then
    check "POP3 STLS $label: the proxy carried it" carried_by "$name" "$pop3_port"
  fi
  check "POP3 plain after STLS $label, same relay: login, STAT, LIST, UIDL, TOP, RETR of all three byte-identical, QUIT" \
    pop3_session "plain-$name" "$port"
done

finish
