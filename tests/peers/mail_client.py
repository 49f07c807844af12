"""Mail clients for the peer tests, on Python's smtplib and poplib.

  make-mail FILE TAG LINES        a mail of LINES CRLF lines, some starting with a dot
  smtp-send PORT FILE RCPT [CA]   sends FILE to RCPT; given CA, a certificate file,
                                  first STARTTLS trusting CA and EHLO again
  stuff-mail FILE OUT             OUT: FILE dot-stuffed and ended by its dot, as sent
                                  by a client that sends the mail as it stands
  smtp-sessions PORT COUNT SECS   COUNT whole sessions in a row, all within SECS
  pop3-check PORT USER PASS DIR [CA]
                                  STAT, LIST, UIDL, TOP, RETR of every message, QUIT;
                                  the mailbox must hold exactly the files of DIR;
                                  given CA, first STLS trusting CA
  pop3-pipelined PORT USER PASS DIR OUT [END_SECS]
                                  USER, PASS, STAT, LIST, RETR 1, RETR 2 and QUIT in one
                                  write; every reply must come, the texts retrieved must
                                  be files of DIR; what came after the greeting goes to OUT;
                                  given END_SECS, the end of the stream must follow the
                                  reply to QUIT within that many seconds
Each prints what went wrong and exits 1 on a failure.
"""
import os
import poplib
import random
import smtplib
import socket
import ssl
import sys
import time

TIMEOUT = 10
# A TLS session also waits for the handshakes through the relay and a proxy.
TLS_TIMEOUT = 30


def fail(text):
    print(text, file=sys.stderr)
    sys.exit(1)


def make_mail(path, tag, count):
    rng = random.Random(tag)
    lines = [f"From: sender@example.test", f"To: {tag}@example.test",
             f"Subject: {count} lines for {tag}", "Message-ID: <%s@example.test>" % tag, ""]
    # Lines that need dot-stuffing, and the ones that look like a terminator.
    dotted = [".", "..", ". not the end", ".\t", "...three", ".x" * 40]
    while len(lines) < count:
        n = len(lines)
        if n % 7 == 0:
            lines.append(dotted[n % len(dotted)])
        elif n % 11 == 0:
            lines.append("")
        else:
            width = rng.randrange(1, 200)
            lines.append("".join(rng.choice("abcdefghij KLMNOP.0123-") for _ in range(width)))
    with open(path, "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode())


def smtp_send(port, path, rcpt, ca=None):
    with open(path, "rb") as f:
        data = f.read()
    with smtplib.SMTP("127.0.0.1", port, timeout=TLS_TIMEOUT if ca else TIMEOUT) as smtp:
        smtp.ehlo("client.test")
        if ca:
            code, reply = smtp.starttls(context=ssl.create_default_context(cafile=ca))
            expect(code, 220, "STARTTLS")
            code, reply = smtp.ehlo("client.test")
            expect(code, 250, "EHLO after STARTTLS")
            if smtp.has_extn("starttls"):
                fail(f"EHLO inside TLS still offers STARTTLS: {reply!r}")
        refused = smtp.sendmail("sender@example.test", [rcpt], data)
        if refused:
            fail(f"refused: {refused}")


def stuff_mail(path, out):
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    with open(out, "wb") as f:
        f.write(b"\r\n".join(b"." + line if line.startswith(b".") else line for line in lines) + b".")


def smtp_sessions(port, count, seconds):
    start = time.monotonic()
    body = b"Subject: short\r\n\r\nA short mail.\r\n.leading dot\r\n"
    for i in range(count):
        if time.monotonic() - start > seconds:
            fail(f"only {i} of {count} sessions within {seconds} s")
        step = "connect"
        begun = time.monotonic()
        try:
            smtp = smtplib.SMTP("127.0.0.1", port, timeout=TIMEOUT)
            step = "EHLO"
            code, _ = smtp.ehlo("client.test")
            expect(code, 250, step)
            step = "MAIL"
            expect(smtp.mail("sender@example.test")[0], 250, step)
            step = "RCPT"
            expect(smtp.rcpt(f"round{i % 2}@example.test")[0], 250, step)
            step = "DATA"
            expect(smtp.data(body)[0], 250, step)
            step = "QUIT"
            expect(smtp.quit()[0], 221, step)
        except Exception as e:  # a stall shows as a socket timeout here
            fail(f"session {i + 1}: {step} failed after {time.monotonic() - begun:.1f} s: "
                 f"{type(e).__name__}: {e}")
    print(f"{count} sessions in {time.monotonic() - start:.1f} s")


def expect(code, wanted, step):
    if code != wanted:
        raise RuntimeError(f"{step} answered {code}, expected {wanted}")


def pop3_check(port, user, password, folder, ca=None):
    expected = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            expected.append(f.read())
    pop = poplib.POP3("127.0.0.1", port, timeout=TLS_TIMEOUT if ca else TIMEOUT)
    if not pop.getwelcome().startswith(b"+OK"):
        fail(f"greeting {pop.getwelcome()!r}")
    if ca:
        if not pop.stls(context=ssl.create_default_context(cafile=ca)).startswith(b"+OK"):
            fail("STLS not answered +OK")
    pop.user(user)
    pop.pass_(password)
    count, total = pop.stat()
    if count != len(expected) or total != sum(map(len, expected)):
        fail(f"STAT {count} {total}, expected {len(expected)} {sum(map(len, expected))}")
    _, listing, _ = pop.list()
    sizes = {int(n): int(s) for n, s in (line.split() for line in listing)}
    if sorted(sizes) != list(range(1, count + 1)):
        fail(f"LIST {listing!r}")
    _, uids, _ = pop.uidl()
    if len({line.split()[1] for line in uids}) != count:
        fail(f"UIDL {uids!r}")
    got = []
    for n in range(1, count + 1):
        _, lines, _ = pop.retr(n)
        message = b"\r\n".join(lines) + b"\r\n"
        if len(message) != sizes[n]:
            fail(f"RETR {n}: {len(message)} bytes, LIST said {sizes[n]}")
        got.append(message)
        _, head, _ = pop.top(n, 0)
        if b"\r\n".join(head) + b"\r\n" != message.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n":
            fail(f"TOP {n} 0: {head[:3]!r}...")
    missing = [len(m) for m in expected if m not in got]
    if missing:
        fail(f"messages not retrieved byte-identical, sizes {missing}; got sizes {list(map(len, got))}")
    if not pop.quit().startswith(b"+OK"):
        fail("QUIT not answered +OK")


# A reply as it came, and for a listing its text with dot-stuffing undone.
def read_pop3_reply(stream, multi_line):
    first = stream.readline()
    if not first.endswith(b"\r\n"):
        fail(f"a reply cut short: {first!r}")
    if not multi_line or not first.startswith(b"+OK"):
        return first, first, None
    raw, lines = first, []
    while True:
        line = stream.readline()
        if not line.endswith(b"\r\n"):
            fail(f"a listing cut short after {len(lines)} lines: {line!r}")
        raw += line
        if line == b".\r\n":
            return first, raw, b"".join(lines)
        lines.append(line[1:] if line.startswith(b"..") else line)


def pop3_pipelined(port, user, password, folder, out, end_secs=None):
    expected = set()
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            expected.add(f.read())
    timeout = TIMEOUT if end_secs is None else max(TIMEOUT, 2 * end_secs)
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        stream = sock.makefile("rb")
        greeting = stream.readline()
        if not greeting.startswith(b"+OK"):
            fail(f"greeting {greeting!r}")
        commands = [(f"USER {user}", False), (f"PASS {password}", False), ("STAT", False),
                    ("LIST", True), ("RETR 1", True), ("RETR 2", True), ("QUIT", False)]
        sock.sendall(b"".join(c.encode() + b"\r\n" for c, _ in commands))
        texts = []
        transcript = b""
        for command, multi_line in commands:
            first, raw, text = read_pop3_reply(stream, multi_line)
            if not first.startswith(b"+OK"):
                fail(f"{command} answered {first!r}")
            transcript += raw
            if command.startswith("RETR"):
                texts.append(text)
        quit_answered = time.monotonic()
        rest = stream.read()
        waited = time.monotonic() - quit_answered
    if end_secs is not None and waited > end_secs:
        fail(f"the end of the stream came {waited:.1f} s after the reply to QUIT")
    if rest:
        fail(f"{len(rest)} bytes behind the reply to QUIT")
    with open(out, "wb") as f:
        f.write(transcript)
    if any(t not in expected for t in texts) or texts[0] == texts[1]:
        fail(f"RETR texts of {[len(t) for t in texts]} bytes are not two of the messages sent")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "make-mail":
        make_mail(args[0], args[1], int(args[2]))
    elif command == "smtp-send":
        smtp_send(int(args[0]), args[1], args[2], *args[3:4])
    elif command == "stuff-mail":
        stuff_mail(args[0], args[1])
    elif command == "pop3-pipelined":
        pop3_pipelined(int(args[0]), args[1], args[2], args[3], args[4],
                       float(args[5]) if len(args) > 5 else None)
    elif command == "smtp-sessions":
        smtp_sessions(int(args[0]), int(args[1]), float(args[2]))
    elif command == "pop3-check":
        pop3_check(int(args[0]), args[1], args[2], args[3], *args[4:5])
    else:
        fail(__doc__)


try:
    main()
except SystemExit:
    raise
except Exception as e:
    fail(f"{type(e).__name__}: {e}")
