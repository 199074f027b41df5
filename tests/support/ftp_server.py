#!/usr/bin/python3
"""A real FTP server for Pelko's tests and demo: pyftpdlib on 127.0.0.1, or on the address
given with --address (such as ::1).

Prints the port it listens on as its first line of output. With --commands FILE it appends
every command line it receives to FILE, so that tests can see what the client sent; with
--disconnects FILE it appends a line to FILE whenever a client's control connection ends.
With --tls-cert FILE (certificate and key in one PEM file) it speaks explicit FTP over TLS;
--data-log FILE then gets a line for every protected data connection when it closes, saying
whether it resumed the control connection's TLS session and whether close_notify came.
Misbehaviour on demand: --no-close-notify ends data connections without close_notify,
--data-cert FILE gives data connections a certificate of their own and no session resumption,
--abort-uploads-after N resets an upload's data connection once N bytes have come,
--abort-downloads-after N resets a download's data connection once N bytes have gone (with
--abort-once either does it to the first such transfer only), --max-cons-per-ip N answers a
client's connections beyond the Nth from its address with 421, --refuse-prot answers PROT with
534, --refuse-list-options answers LIST with options ("LIST -a") with 501; --without CMD
(repeatable) makes the server a kind that lacks the command: FEAT leaves it out and the command
is answered as unknown; --send-limit N sends files and --receive-limit N
takes them at N bytes a second at most (plain FTP only); --idle-timeout S closes a control
connection that has been idle for S seconds, with 421, as servers do.
With --wire-log FILE clients reach the server only through a relay on 127.0.0.2 that appends
every byte it carries, both ways, to FILE; its port is the one printed, and the server's passive
ports are the relay's, so that passive data connections pass through it too.
"""
import argparse
import logging
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import (DTPHandler, FTPHandler, ThrottledDTPHandler, TLS_DTPHandler,
                                TLS_FTPHandler)
from pyftpdlib.ioloop import AsyncChat
from pyftpdlib.servers import FTPServer


RELAY_ADDRESS = "127.0.0.2"
RELAY_DATA_PORTS = 8


class WireRelay:
    """Forwards connections to its ports on RELAY_ADDRESS to the same ports of the server's
    address (the control port to the server's), recording what passes."""

    def __init__(self, target_address, log_path):
        self.target_address = target_address
        self.log_path = log_path
        self.lock = threading.Lock()
        self.control = self.listen()
        self.data = [self.listen() for _ in range(RELAY_DATA_PORTS)]

    @staticmethod
    def listen():
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((RELAY_ADDRESS, 0))
        sock.listen(8)
        return sock

    def data_ports(self):
        return [sock.getsockname()[1] for sock in self.data]

    def start(self, server_port):
        self.serve(self.control, server_port)
        for sock in self.data:
            self.serve(sock, sock.getsockname()[1])
        return self.control.getsockname()[1]

    def serve(self, listener, target_port):
        def accept_loop():
            while True:
                client, _ = listener.accept()
                server = socket.create_connection((self.target_address, target_port))
                for source, sink in ((client, server), (server, client)):
                    threading.Thread(target=self.pump, args=(source, sink), daemon=True).start()

        threading.Thread(target=accept_loop, daemon=True).start()

    def pump(self, source, sink):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            with self.lock, open(self.log_path, "ab") as log:
                log.write(data)
            try:
                sink.sendall(data)
            except OSError:
                # The receiver has closed: the sender learns it from a reset, as it would
                # without the relay in between.
                source.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                source.close()
                return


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
    parser.add_argument("--tls-cert")
    parser.add_argument("--data-log")
    parser.add_argument("--wire-log")
    parser.add_argument("--no-close-notify", action="store_true")
    parser.add_argument("--data-cert")
    parser.add_argument("--abort-uploads-after", type=int)
    parser.add_argument("--abort-downloads-after", type=int)
    parser.add_argument("--abort-once", action="store_true")
    parser.add_argument("--max-cons-per-ip", type=int, default=0)
    parser.add_argument("--refuse-prot", action="store_true")
    parser.add_argument("--refuse-list-options", action="store_true")
    parser.add_argument("--without", action="append", default=[])
    parser.add_argument("--send-limit", type=int)
    parser.add_argument("--idle-timeout", type=float)
    parser.add_argument("--receive-limit", type=int)
    args = parser.parse_args()
    data_context = None
    if args.data_cert:
        from OpenSSL import SSL
        data_context = SSL.Context(SSL.TLS_METHOD)
        data_context.use_certificate_chain_file(args.data_cert)
        data_context.use_privatekey_file(args.data_cert)
        data_context.set_options(SSL.OP_NO_TICKET)
        data_context.set_session_cache_mode(SSL.SESS_CACHE_OFF)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    aborted = set()  # the directions whose transfer --abort-once has reset already

    def due_for_reset(direction, limit, count):
        if not limit or count <= limit or direction in aborted:
            return False
        if args.abort_once:
            aborted.add(direction)
        return True

    class ResettingData:
        """Resets a data connection in the middle of a transfer, as --abort-*-after ask."""

        def use_sendfile(self):
            # Every byte a download sends is counted here, which sendfile would pass by.
            return not args.abort_downloads_after and super().use_sendfile()

        def handle_read_event(self):
            super().handle_read_event()
            if not self._closed and due_for_reset(
                    "upload", args.abort_uploads_after, self.tot_bytes_received):
                self.reset("426 Upload reset; transfer aborted.")

        def send(self, data):
            sent = super().send(data)
            if not self._closed and due_for_reset(
                    "download", args.abort_downloads_after, self.tot_bytes_sent):
                self.reset("426 Download reset; transfer aborted.")
            return sent

        def reset(self, reply):
            # A close with linger 0 resets the connection under the client's feet.
            raw = getattr(self.socket, "_socket", self.socket)
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self._resp = (reply, logging.getLogger("pyftpdlib").warning)
            self._error = True
            self.close()

    class PlainDataHandler(ResettingData, DTPHandler):
        pass

    class RecordingDataHandler(ResettingData, TLS_DTPHandler):
        def readable(self):
            # pyftpdlib 1.5.7 closes a data connection that speaks before its transfer command,
            # which a TLS client's hello does; 1.5.8 reads the handshake instead, as here.
            return self._ssl_accepting or super().readable()

        def secure_connection(self, ssl_context):
            super().secure_connection(data_context or ssl_context)

        def close(self):
            if args.data_log and self._ssl_established:
                from OpenSSL import SSL
                from OpenSSL._util import lib
                reused = lib.SSL_session_reused(self.socket._ssl) == 1
                notified = bool(self.socket.get_shutdown() & SSL.RECEIVED_SHUTDOWN)
                with open(args.data_log, "a", encoding="utf-8") as f:
                    f.write("reused=%d close_notify=%d\n" % (reused, notified))
            if args.no_close_notify:
                self._error = True  # closes without the TLS shutdown
            super().close()

    base = TLS_FTPHandler if args.tls_cert else FTPHandler

    class RecordingHandler(base):
        # Names that are not UTF-8 travel as the bytes they are, as on most UNIX servers.
        unicode_errors = "surrogateescape"

        def push(self, s):
            AsyncChat.push(self, s.encode("utf-8", self.unicode_errors))

        def pre_process_command(self, line, cmd, arg):
            if args.commands:
                with open(args.commands, "a", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(line + "\n")
            if args.refuse_list_options and cmd == "LIST" and arg.startswith("-"):
                self.respond("501 Options are not supported.")
                return
            return super().pre_process_command(line, cmd, arg)

        def on_disconnect(self):
            if args.disconnects:
                with open(args.disconnects, "a", encoding="utf-8") as f:
                    f.write("disconnected\n")

    if args.refuse_prot:
        RecordingHandler.ftp_PROT = lambda handler, line: handler.respond(
            "534 Data protection refused.")
    if args.without:
        RecordingHandler.proto_cmds = {
            name: info for name, info in base.proto_cmds.items() if name not in args.without}
    RecordingHandler.dtp_handler = PlainDataHandler
    if args.send_limit or args.receive_limit:
        class SlowDataHandler(ResettingData, ThrottledDTPHandler):
            write_limit = args.send_limit or 0
            read_limit = args.receive_limit or 0
            # pyftpdlib 1.5.7 closes a connection that a client reset while it was being set up
            # before __init__ has set this, and the whole server would fail on its absence.
            _throttler = None
        RecordingHandler.dtp_handler = SlowDataHandler
    if args.tls_cert:
        RecordingHandler.certfile = args.tls_cert
        RecordingHandler.dtp_handler = RecordingDataHandler
    if args.idle_timeout:
        RecordingHandler.timeout = args.idle_timeout
    RecordingHandler.authorizer = authorizer
    RecordingHandler.auth_failed_timeout = args.auth_failed_delay
    RecordingHandler.banner = "Pelko test server ready."
    relay = WireRelay(args.address, args.wire_log) if args.wire_log else None
    if relay:
        RecordingHandler.passive_ports = relay.data_ports()
    server = FTPServer((args.address, args.port), RecordingHandler)
    server.max_cons_per_ip = args.max_cons_per_ip
    print(relay.start(server.address[1]) if relay else server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
