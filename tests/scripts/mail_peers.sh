#!/usr/bin/env bash
# SMTP and POP3 through Zarnel against aiosmtpd and dovecot, directly and
# through tinyproxy (CONNECT) and dante (SOCKS4, SOCKS5), with Python's
# smtplib and poplib as the clients, and pipelined: swaks --pipeline, and
# POP3 commands in one write.
# Usage: mail_peers.sh ZARNEL_RELAY
source "$(dirname "$0")/lib.sh"
ZARNEL_RELAY=$1

smtp_port=$(free_port)
pop3_port=$(free_port)
tinyproxy_port=$(free_port)
dante_port=$(free_port)
mail() { timeout 300 "$PYTHON" "$PEERS/mail_client.py" "$@"; }

start_smtp_store "$smtp_port" "$WORK/stored"
start_tinyproxy "$tinyproxy_port" "$WORK/tinyproxy"
start_danted "$dante_port"

# Three messages, the last about 2 MiB, kept beside the maildir for comparison.
mkdir -p "$WORK/pop3-expected"
mail make-mail "$WORK/pop3-expected/1" one 40
mail make-mail "$WORK/pop3-expected/2" two 2000
mail make-mail "$WORK/pop3-expected/3" three 26000
start_dovecot "$pop3_port" tester 'pop-secret'
deliver_pop3_expected tester

mail_routes "$tinyproxy_port" "$dante_port"
for route in "${routes[@]}"; do
  IFS='|' read -r name label settings <<<"$route"
  read -ra proxy <<<"$settings"

  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 "PortOut=$smtp_port" Protocol=1 "${proxy[@]}"
  [[ $name == direct ]] && direct_smtp=$port
  mail make-mail "$WORK/sent-$name.eml" "$name" 2000
  mail smtp-send "$port" "$WORK/sent-$name.eml" "$name@example.test" >"$WORK/smtp-$name.log" 2>&1
  check "SMTP $label: sent by smtplib" test $? -eq 0
  check "SMTP $label: 2000-line mail with dot lines stored byte-identical" \
    same_file "$WORK/stored/$name.eml" "$WORK/sent-$name.eml"

  # MAIL, twenty RCPTs and DATA in one write, then the mail and QUIT.
  mail make-mail "$WORK/pipe-$name.eml" "pipe-$name" 500
  mail stuff-mail "$WORK/pipe-$name.eml" "$WORK/pipe-$name.stuffed"
  rcpts="pipe-$name@example.test"
  for n in $(seq 2 20); do rcpts+=",r$n@example.test"; done
  timeout 60 swaks --server 127.0.0.1 --port "$port" --pipeline --ehlo client.test --timeout 20 \
    --from sender@example.test --to "$rcpts" --no-data-fixup --data "@$WORK/pipe-$name.stuffed" \
    >"$WORK/swaks-$name.log" 2>&1
  check "SMTP $label: swaks --pipeline with 20 RCPTs succeeded" test $? -eq 0
  check "SMTP $label: swaks sent MAIL, its RCPTs and DATA before a reply" \
    grep -qzP '(?s)-> MAIL FROM[^\n]*\n(\s*-> RCPT TO[^\n]*\n){20}\s*-> DATA' "$WORK/swaks-$name.log"
  check "SMTP $label: the pipelined mail stored byte-identical" \
    same_file "$WORK/stored/pipe-$name.eml" "$WORK/pipe-$name.eml"

  port=$(free_port)
  start_relay "$port" AddressOut=127.0.0.1 "PortOut=$pop3_port" Protocol=2 "${proxy[@]}"
  check "POP3 $label: login, STAT, LIST, UIDL, TOP, RETR of all three byte-identical, QUIT" \
    mail pop3-check "$port" tester 'pop-secret' "$WORK/pop3-expected" 2>"$WORK/pop3-$name.log"
  check "POP3 $label: USER to QUIT in one write, every reply, the texts whole" \
    mail pop3-pipelined "$port" tester 'pop-secret' "$WORK/pop3-expected" "$WORK/pipelined-$name" \
    2>"$WORK/pop3-pipelined-$name.log"

  if [[ $name != direct ]]; then
    check "SMTP $label: the proxy carried it" carried_by "$name" "$smtp_port"
    check "POP3 $label: the proxy carried it" carried_by "$name" "$pop3_port"
  fi
done

direct_pop3() { mail pop3-pipelined "$pop3_port" tester 'pop-secret' "$WORK/pop3-expected" "$WORK/pipelined-peer"; }
check "POP3 pipelined straight to dovecot" direct_pop3
for route in "${routes[@]}"; do
  name=${route%%|*}
  check "POP3 pipelined $name: the replies byte-identical to dovecot's own" \
    same_file "$WORK/pipelined-$name" "$WORK/pipelined-peer"
done

# A client that pipelines QUIT and reads to the end of the stream: dovecot's
# close after its +OK reaches it at once, not a time-out later.
port=$(free_port)
start_relay "$port" AddressOut=127.0.0.1 "PortOut=$pop3_port" Protocol=2 Timeout=120
check "POP3 QUIT pipelined, read to the end: the end comes right after +OK" \
  mail pop3-pipelined "$port" tester 'pop-secret' "$WORK/pop3-expected" "$WORK/pipelined-end" 60 \
  2>"$WORK/pop3-end.log"

# aiosmtpd writes its multi-line EHLO reply line by line, so the relay often
# receives it in pieces.
sessions() { mail smtp-sessions "$direct_smtp" 200 150 >"$WORK/sessions.log" 2>&1; }
check "200 SMTP sessions in a row, none stalled" sessions

for protocol in 1 2 3; do
  port=$(free_port)
  printf '[Options]\nPortIn=%s\nProtocol=%s\nUseProxy=1\nProxyType=0\nProxyHost=127.0.0.1\nProxyPort=%s\n' \
    "$port" "$protocol" "$tinyproxy_port" >"$WORK/refused-$protocol.ini"
  timeout 10 "$ZARNEL_RELAY" --quiet --config "$WORK/refused-$protocol.ini" \
    >/dev/null 2>"$WORK/refused-$protocol.log"
  status=$?
  check "HTTP proxy type with Protocol=$protocol: exit 2" test "$status" -eq 2
  check "HTTP proxy type with Protocol=$protocol: the refusal says why" \
    grep -qF 'Only HTTP protocol allowed with HTTP proxy.' "$WORK/refused-$protocol.log"
done

finish
