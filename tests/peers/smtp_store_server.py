"""An SMTP server on aiosmtpd that stores each mail's content as it arrived
(dot-stuffing undone, line endings kept) in DIR/LOCALPART.eml, named after
the first recipient. It offers PIPELINING (aiosmtpd reads commands one line
at a time, so pipelined ones are served in order). Given CERT and KEY it
also offers STARTTLS with them; mail without it is still accepted.
Usage: smtp_store_server.py PORT DIR [CERT KEY]"""
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses[:-1] + ["250-PIPELINING", responses[-1]]

    async def handle_DATA(self, server, session, envelope):
        name = envelope.rcpt_tos[0].split("@")[0]
        path = os.path.join(self.folder, name + ".eml")
        # Written beside and renamed, so a reader never sees half a mail.
        with open(path + ".part", "wb") as out:
            out.write(envelope.original_content)
        os.replace(path + ".part", path)
        return "250 OK stored"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    tls = None
    if len(sys.argv) > 4:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[3], sys.argv[4])
    loop = asyncio.new_event_loop()
    handler = Store(folder)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, hostname="peer.test", tls_context=tls),
                           "127.0.0.1", port))
    try:
        loop.run_forever()
    finally:
        server.close()


main()
