#!/usr/bin/python3
"""A real FTP server for Pelko's tests and demo: pyftpdlib on 127.0.0.1, or on the address
given with --address (such as ::1).

Prints the port it listens on as its first line of output. With --commands FILE it appends
every command line it receives to FILE, so that tests can see what the client sent; with
--disconnects FILE it appends a line to FILE whenever a client's control connection ends.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.ioloop import AsyncChat
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="tester")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--commands")
    parser.add_argument("--disconnects")
    parser.add_argument("--auth-failed-delay", type=float, default=3.0)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class RecordingHandler(FTPHandler):
        # Names that are not UTF-8 travel as the bytes they are, as on most UNIX servers.
        unicode_errors = "surrogateescape"

        def push(self, s):
            AsyncChat.push(self, s.encode("utf-8", self.unicode_errors))

        def pre_process_command(self, line, cmd, arg):
            if args.commands:
                with open(args.commands, "a", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

        def on_disconnect(self):
            if args.disconnects:
                with open(args.disconnects, "a", encoding="utf-8") as f:
                    f.write("disconnected\n")

    RecordingHandler.authorizer = authorizer
    RecordingHandler.auth_failed_timeout = args.auth_failed_delay
    RecordingHandler.banner = "Pelko test server ready."
    server = FTPServer((args.address, args.port), RecordingHandler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
