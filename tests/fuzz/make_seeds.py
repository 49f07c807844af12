#!/usr/bin/env python3
"""Writes the seed corpora under tests/fuzz/corpus/ (they are kept in the
repository; run this again after changing an input layout)."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def piece(length, other=False, alternative=False):
    """A piece byte: `length` 1..63 bytes, or None for the rest."""
    value = 0x3F if length is None else length - 1
    assert 0 <= value <= 0x3F
    return value | (0x80 if other else 0) | (0x40 if alternative else 0)


def plan(flags, pieces, stream):
    assert len(pieces) <= 31
    return bytes([flags, len(pieces)]) + bytes(pieces) + stream


def conversation(flags, turns):
    """turns: (from_server, bytes, alternative); each turn cut into pieces of
    at most 63 bytes."""
    pieces, stream = [], b""
    for other, data, alternative in turns:
        for at in range(0, len(data), 63):
            pieces.append(piece(len(data[at:at + 63]), other, alternative))
        stream += data
    return plan(flags, pieces, stream)


def write(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def http():
    t = "fuzz_http_tracker"
    get = b"GET /index.html HTTP/1.1\r\nHost: www.example.org\r\nUser-Agent: test\r\n\r\n"
    post = (b"POST /form HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: 27\r\n\r\nname=zarnel&value=forwarder")
    put = (b"PUT /upload HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
           b"a\r\n0123456789\r\n3;ext=1\r\nabc\r\n0\r\n\r\n")
    write(t, "request-get", plan(0, [], get))
    write(t, "request-post-split", plan(0, [piece(40), piece(1), piece(9)], post))
    write(t, "request-chunked-split", plan(0, [piece(60), piece(3), piece(2)], put))

    length = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 44\r\n\r\n"
              b"<html><body><p>Hello there</p></body></html>")
    chunked = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n"
               b"1A\r\nabcdefghijklmnopqrstuvwxyz\r\n5\r\nhello\r\n0\r\nExpires: never\r\n\r\n")
    close = b"HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbusy"
    head = b"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nServer: s\r\n\r\n"
    write(t, "response-length", plan(1, [], length))
    write(t, "response-length-split", plan(1, [piece(8), piece(2), piece(30), piece(1)], length))
    write(t, "response-chunked-split", plan(1, [piece(12), piece(1), piece(17), piece(5)], chunked))
    write(t, "response-close-split", plan(1, [piece(20), piece(7)], close))
    write(t, "response-head", plan(1 | 1 << 2, [piece(9), piece(3)], head))
    # A HEAD and two GETs pipelined: three replies, the first without its body.
    write(t, "responses-pipelined", plan(1 | 1 << 2 | 2 << 4, [piece(30), piece(7), piece(50)],
                                         head + length + chunked))
    long_lines = (b"HTTP/1.1 200 OK\r\nSet-Cookie: session=0123456789abcdef0123456789abcdef; Path=/; HttpOnly\r\n"
                  b"Cache-Control: private, no-cache, no-store, must-revalidate, max-age=0\r\n"
                  b"Content-Length: 5\r\n\r\nhello")
    write(t, "response-long-lines-split", plan(1, [piece(30), piece(25), piece(40)], long_lines))
    write(t, "response-304", plan(1, [piece(10)], b"HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n"))
    write(t, "response-until-close", plan(1, [piece(16), piece(4)],
                                          b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it"))

    write(t, "conversation-keepalive", conversation(2, [
        (False, get, False), (True, length, False),
        (False, b"GET /b HTTP/1.1\r\nHost: h\r\n\r\n", False), (True, chunked, False)]))
    write(t, "conversation-continue", conversation(2, [
        (False, b"POST /big HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", False),
        (True, b"HTTP/1.1 100 Continue\r\n\r\n", False),
        (False, b"12345", False),
        (True, b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", False)]))
    write(t, "proxy-connect", conversation(3, [
        (True, b"HTTP/1.1 200 Connection established\r\n\r\n", False),
        (False, get, False), (True, length, False)]))
    write(t, "proxy-refused", conversation(2, [
        (True, b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", True)]))


def mail():
    t = "fuzz_mail_tracker"
    text = (b"From: alice@example.org\r\nTo: bob@example.org\r\nSubject: hello\r\n\r\n"
            b"Hi Bob,\r\n..a line that began with a dot\r\nBye\r\n.\r\n")
    write(t, "smtp-mail-text", plan(0, [], text))
    write(t, "smtp-mail-text-split", plan(0, [piece(30), piece(2), piece(1), piece(17)], text))
    # The 354 reply in two receives, cut after "354 E".
    write(t, "smtp-mail-text-354-cut", plan(0 | 8 | 4 << 4, [piece(20), piece(3)], text))
    ehlo = b"250-mail.example.org Hello\r\n250-SIZE 35882577\r\n250-8BITMIME\r\n250-STARTTLS\r\n250 HELP\r\n"
    write(t, "smtp-ehlo-reply-split", plan(1, [piece(3), piece(1), piece(25)], ehlo))
    write(t, "smtp-one-line-reply", plan(1, [piece(2)], b"250 2.1.0 Ok\r\n"))
    # EHLO and three NOOPs pipelined: four replies, the EHLO's multi-line.
    write(t, "smtp-pipelined-replies", plan(1 | 3 << 3, [piece(7), piece(30), piece(2)],
                                            ehlo + b"250 2.0.0 Ok\r\n" * 3))
    # STAT pipelined before a RETR: the one-line reply, then the listing.
    write(t, "pop3-pipelined", plan(2 | 8, [piece(8), piece(12), piece(3)],
                                    b"RETR 1\r\n+OK 2 320\r\n+OK 48 octets\r\nSubject: s\r\n\r\nbody\r\n.\r\n"))
    write(t, "pop3-retr", plan(2, [piece(10), piece(4), piece(1)],
                               b"RETR 1\r\n+OK 48 octets\r\nSubject: s\r\n\r\nbody\r\n..dotted\r\n.\r\n"))
    write(t, "pop3-list", plan(2, [piece(9), piece(2)], b"LIST\r\n+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n"))
    write(t, "pop3-stat", plan(2, [piece(8)], b"STAT\r\n+OK 2 320\r\n"))
    write(t, "pop3-err", plan(2, [piece(12), piece(1)], b"RETR 9\r\n-ERR no such message\r\n"))
    write(t, "smtp-command", plan(3 | 8, [piece(5), piece(1)], b"MAIL FROM:<alice@example.org>\r\n"))
    write(t, "pop3-command", plan(3, [piece(4)], b"USER alice\r\n"))
    write(t, "smtp-session", conversation(4, [
        (True, b"220 mail.example.org ESMTP\r\n", False),
        (False, b"EHLO client.example.org\r\n", False),
        (True, b"250-mail.example.org\r\n250 8BITMIME\r\n", False),
        (False, b"MAIL FROM:<a@example.org>\r\n", False),
        (True, b"250 Ok\r\n", False),
        (False, b"DATA\r\n", False),
        (True, b"354 End data with <CR><LF>.<CR><LF>\r\n", False),
        (False, b"Subject: s\r\n\r\nhi\r\n.\r\n", False),
        (True, b"250 Ok: queued\r\n", False),
        (False, b"QUIT\r\n", False),
        (True, b"221 Bye\r\n", False)]))
    write(t, "pop3-session", conversation(5, [
        (True, b"+OK POP3 ready\r\n", False),
        (False, b"USER bob\r\n", False), (True, b"+OK\r\n", False),
        (False, b"PASS secret\r\n", False), (True, b"+OK 1 message\r\n", False),
        (False, b"TOP 1 0\r\n", False), (True, b"+OK\r\nSubject: s\r\n\r\n.\r\n", False),
        (False, b"QUIT\r\n", False), (True, b"+OK bye\r\n", False)]))
    write(t, "smtp-proxy", conversation(6, [
        (True, b"HTTP/1.1 200 Connection established\r\n\r\n", False),
        (True, b"220 mail.example.org ESMTP\r\n", False),
        (False, b"HELO c\r\n", False), (True, b"250 Ok\r\n", False)]))
    write(t, "pop3-proxy-greeting-along", conversation(7, [
        (True, b"HTTP/1.0 200 OK\r\n\r\n+OK ready\r\n", False),
        (False, b"CAPA\r\n", False), (True, b"+OK\r\nTOP\r\nUSER\r\n.\r\n", False)]))


def filters():
    t = "fuzz_filter"
    write(t, "ranges", b"\x01192.168.0.0/24\r\n10.0.0.1\r\n172.16.0.0/12\r\n")
    write(t, "allow-except", b"\x00127.0.0.1/8\n::1\n0.0.0.0/0\n")
    write(t, "odd-prefixes", b"\x0110.0.0.0/40\r\n128.0.0.0/-5\r\n1.2.3.4/x\r\n\r\ngarbage\r\n")
    write(t, "inet-forms", b"\x010x7f.1\r\n127.1\r\n017.0.0.1/ 8\r\n4294967295\r\n1.2.3.4 \r\n")
    write(t, "many-rules", b"\x01" + b"".join(b"10.0.%d.%d\r\n" % (i // 256, i % 256) for i in range(300)))
    write(t, "ipv6-ranges", b"\x012001:db8::/32\r\n::1\r\nfe80::/10\r\n2001:db8:8000::/33\r\n::/0\r\n")
    write(t, "ipv6-forms", b"\x002001:0DB8:0:0:0:0:0:1\r\n1:2:3:4:5:6:1.2.3.4\r\n1:2:3:4:5:6:7::\r\n"
                           b"::2:3:4:5:6:7:8/127\r\n  ::ffff:10.0.0.0/104 \r\n")
    write(t, "ipv6-bad", b"\x01fe80::1%eth0\r\n[::1]\r\n::1/129\r\n:::1\r\n1::2::3\r\n::1/08\r\n"
                         b"::1.2.3.04\r\n12345::\r\n")
    # IPv4 rules beside the IPv6 forms that carry their addresses.
    write(t, "ipv6-embedded", b"\x0010.0.0.5\r\n::ffff:10.0.0.6/127\r\n::ffff:0:0/95\r\n64:ff9b::/96\r\n"
                              b"::10.0.0.7\r\n\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x05")


def addresses():
    t = "fuzz_address"
    for name, text in [("ipv4", b"192.0.2.1"), ("ipv4-forms", b"0x7f.1"), ("ipv4-number", b"4294967295"),
                       ("broadcast", b"255.255.255.255"), ("ipv6", b"2001:db8::1"), ("loopback", b"[::1]"),
                       ("full", b"1:2:3:4:5:6:7:8"), ("dotted-tail", b"::ffff:10.0.0.1"),
                       ("nat64", b"64:ff9b::192.0.2.1"), ("zone-name", b"fe80::1%lo"),
                       ("zone-number", b"[fe80::1%1]"), ("zone-unknown", b"fe80::1%nosuch0"),
                       ("bracketed-ipv4", b"[1.2.3.4]"), ("empty-brackets", b"[]"), ("any", b"::"),
                       ("after-nul", b"::1\x00ffff:1.2.3.4"), ("bad", b"1::2::3"),
                       ("long", b"[" + b"1:" * 40 + b"]")]:
        write(t, name, text)


def profiles():
    t = "fuzz_profile_file"

    def seed(choice, value, text):
        return bytes([choice, len(value)]) + value + text

    write(t, "settings", seed(0, b"8080", (
        b"[Options]\r\nPortIn=8080\r\nBindAddress=0\r\nPortOut=80\r\nAddressOut=www.example.org\r\n"
        b"BufSize=64\r\nTimeout=30\r\nFilterAllowAll=1\r\nFilterDenyAll=0\r\nFilterTextN=2\r\n"
        b"FilterText0=192.168.0.0/24\r\nFilterText1=10.0.0.1\r\nUseProxy=0\r\nProtocol=0\r\n")))
    write(t, "other-sections", seed(2, b"  \"quoted host\"  ", (
        b"; written by hand\n[Window]\nX=10\nY=-20\n\n[options]\n  portin = 25 \n# comment\n"
        b"[Other]\nKey='single'\n")))
    write(t, "no-section", seed(6, b"new", b"key=value\nno equals here\n[Options\nPortIn=x12\n"))
    write(t, "empty", seed(1, b"1", b""))
    write(t, "binary", seed(3, b"a\r\nb", b"\x00\xff[Options]\x00\r\nPortIn=\x0012\r\n\xfe\xfe=\r"))
    write(t, "numbers", seed(4, b"-0", b"[Options]\nPortIn=+65535\nAddressOut=99999999999\nFilterTextN= -7x\n"))


def rewrite():
    t = "fuzz_request_rewrite"

    def seed(port, capacity, host, data):
        return bytes([port >> 8, port & 255, capacity >> 8, capacity & 255, len(host)]) + host + data

    get = b"GET /path/index.html?q=1 HTTP/1.1\r\nHost: www.example.org\r\n\r\n"
    write(t, "fits", seed(3128, 1024, b"proxy.example.org", get))
    write(t, "cut-in-data", seed(8080, 40, b"proxy", get))
    write(t, "cut-in-prefix", seed(65535, 12, b"a-rather-long-proxy-host-name.example.org", get))
    write(t, "lower-case", seed(80, 300, b"10.0.0.1", b"get / HTTP/1.0\r\n\r\n"))
    write(t, "long-host", seed(1, 600, b"h" * 255, b"GET /x HTTP/1.1\r\n\r\n"))
    write(t, "not-get", seed(80, 100, b"h", b"POST / HTTP/1.1\r\n\r\n"))
    write(t, "ipv6-host", seed(80, 300, b"2001:db8::1", get))
    write(t, "ipv6-host-bracketed", seed(443, 300, b"[fe80::1%lo]", get))


def proxy():
    t = "fuzz_proxy_replies"

    def seed(flags, port, url, address, reply):
        return bytes([flags, port >> 8, port & 255, len(url)]) + url + bytes([len(address)]) + address + reply

    write(t, "socks4-granted", seed(1, 80, b"/index.html", b"www.example.org", b"\x00\x5a\x00\x50\x0a\x00\x00\x01"))
    write(t, "socks4-refused", seed(3, 25, b"", b"mail.example.org", b"\x00\x5b\x00\x00\x00\x00\x00\x00"))
    write(t, "socks5-method", seed(1, 443, b"https://secure.example.org/login", b"d", b"\x05\x00"))
    write(t, "socks5-ipv4", seed(1, 80, b"http://www.example.org:8080/a", b"d",
                                b"\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90"))
    write(t, "socks5-domain-greeting", seed(2, 110, b"", b"pop.example.org",
                                            b"\x05\x00\x00\x03\x0bexample.org\x00\x6e+OK ready\r\n"))
    write(t, "socks5-ipv6", seed(0, 80, b"HTTP://H:0/", b"dest", b"\x05\x00\x00\x04" + b"\x00" * 15 + b"\x01\x00\x50"))
    write(t, "connect-established", seed(1, 80, b"http://example.org/", b"dest",
                                         b"HTTP/1.1 200 Connection established\r\n\r\n"))
    write(t, "connect-greeting-along", seed(0, 25, b"", b"mail.example.org",
                                            b"HTTP/1.0 200 OK\r\nProxy-Agent: p\r\n\r\n220 mail ESMTP\r\n"))
    write(t, "connect-refused", seed(1, 80, b"http://a:99999", b"dest",
                                     b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"))
    write(t, "ipv6-url-and-destination", seed(1, 443, b"http://[2001:db8::1]:8080/x", b"2001:db8::1",
                                              b"\x05\x00\x00\x04" + b"\x20\x01\x0d\xb8" + b"\x00" * 11 +
                                              b"\x01\x1f\x90"))
    write(t, "ipv6-bracketed-destination", seed(0, 80, b"https://[::1]/", b"[fe80::1%lo]",
                                                b"\x05\x00\x00\x03\x00\x00\x50"))
    write(t, "mapped-destination", seed(1, 25, b"", b"::ffff:10.0.0.5", b"\x00\x5a\x00\x19\x0a\x00\x00\x05"))


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    http()
    mail()
    filters()
    addresses()
    profiles()
    rewrite()
    proxy()
