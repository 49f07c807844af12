"""An SMTP server on aiosmtpd that stores each mail's content as it arrived
(dot-stuffing undone, line endings kept) in DIR/LOCALPART.eml, named after
the first recipient."""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, folder):
        self.folder = folder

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
    loop = asyncio.new_event_loop()
    handler = Store(folder)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, hostname="peer.test"), "127.0.0.1", port))
    try:
        loop.run_forever()
    finally:
        server.close()


main()
