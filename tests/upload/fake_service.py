"""A stand-in for the file-drop service, reachable only on 127.0.0.1.

Serves HTTPS with the given certificate, plus a CONNECT proxy that tunnels every
request, whatever host it names, to that HTTPS server: nothing ever leaves the
machine. Each request is recorded in DIR as request-N.head (a line "METHOD
TARGET", then one "Name: value" line per header, as received) and request-N.body
(the body's bytes). The answers follow PLAN, a JSON
list; request N gets entry N, the last entry repeating:
  {"status": 200, "headers": [["Location", "/next"]], "body": "text", "gzip": false}

The protocols the TLS server offers by ALPN are ALPN (default "http/1.1"); the one
agreed on for each connection is appended to DIR/alpn.log. Only HTTP/1.1 is
spoken: an agreed "h2" only shows that the client asked for it.

A SOCKS5 proxy does the same for every CONNECT, logging "COMMAND HOST:PORT" to
DIR/socks.log. A silent listener accepts connections and never says a word; with
--silent-tls both proxies lead there instead of to the HTTPS server.

Writes "TLS_PORT PROXY_PORT PLAIN_PORT SILENT_PORT SOCKS_PORT" to DIR/ports once
listening, and ends when its
standard input reaches end-of-file, or after LIFETIME seconds at the latest.
"""

import argparse
import gzip
import json
import os
import socket
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from socketserver import StreamRequestHandler, ThreadingTCPServer

CHUNK = 1 << 20


class Service(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        if not isinstance(self.request, ssl.SSLSocket):
            return
        agreed = self.request.selected_alpn_protocol() or "none"
        with open(os.path.join(self.server.options.dir, "alpn.log"), "a") as log:
            log.write(agreed + "\n")

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def next_index(self):
        with self.server.counter_lock:
            index = self.server.counter
            self.server.counter += 1
        return index

    def read_body(self, sink):
        remaining = int(self.headers.get("Content-Length", "0"))
        size = 0
        while remaining > 0:
            piece = self.rfile.read(min(CHUNK, remaining))
            if not piece:
                break
            remaining -= len(piece)
            size += len(piece)
            if sink:
                sink.write(piece)
        return size

    def answer(self):
        options = self.server.options
        index = self.next_index()
        base = os.path.join(options.dir, "%s-%d" % (self.server.prefix, index))
        if options.discard_bodies:
            size = self.read_body(None)
        else:
            with open(base + ".body", "wb") as sink:
                size = self.read_body(sink)
        with open(base + ".head", "w", encoding="utf-8", errors="surrogateescape") as out:
            out.write("%s %s\n" % (self.command, self.path))
            for name, value in self.headers.items():
                out.write("%s: %s\n" % (name, value))
        if options.discard_bodies:
            with open(base + ".size", "w") as out:
                out.write(str(size))
        plan = options.plan[min(index, len(options.plan) - 1)]
        time.sleep(plan.get("delay", 0))
        try:
            self.send_planned(plan)
        except OSError:
            pass  # the client hung up, as it should on an answer it refuses

    def send_planned(self, plan):
        body = plan.get("body", "").encode()
        self.send_response_only(plan.get("status", 200))
        for name, value in plan.get("headers", []):
            plain_port = str(self.server.options.plain_port)
            self.send_header(name, value.replace("{plain_port}", plain_port))
        if "gzip_bomb_mib" in plan:
            self.send_bomb(plan["gzip_bomb_mib"])
            return
        if plan.get("gzip"):
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def send_bomb(self, mib):
        # A full flush resets the compressor, so every further MiB of zeros
        # compresses to the same bytes. The trailer never comes: a client that
        # reads this far has already failed.
        zeros = bytes(CHUNK)
        packer = zlib.compressobj(9, zlib.DEFLATED, 31)
        first = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
        repeated = packer.compress(zeros) + packer.flush(zlib.Z_FULL_FLUSH)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(first) + (mib - 1) * len(repeated)))
        self.end_headers()
        self.wfile.write(first)
        for _ in range(mib - 1):
            self.wfile.write(repeated)
        self.wfile.flush()


def relay(source, target):
    try:
        while True:
            data = source.recv(CHUNK)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class Tunnel(StreamRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.request.recv(4096)
            if not data:
                return
            head += data
        head, _, early = head.partition(b"\r\n\r\n")
        request_line = head.split(b"\r\n")[0].decode("latin-1")
        with open(os.path.join(self.server.options.dir, "connect.log"), "a") as log:
            log.write(request_line + "\n")
        if not request_line.startswith("CONNECT "):
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", self.server.upstream_port))
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        if early:
            upstream.sendall(early)
        back = threading.Thread(target=relay, args=(upstream, self.request), daemon=True)
        back.start()
        relay(self.request, upstream)
        back.join()
        upstream.close()


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        piece = connection.recv(size - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


class Socks5(StreamRequestHandler):
    """A SOCKS5 proxy without authentication that sends every CONNECT, whatever
    it names, to the same upstream as the CONNECT proxy."""

    def handle(self):
        try:
            self.greet_and_connect()
        except (EOFError, OSError):
            pass

    def greet_and_connect(self):
        connection = self.request
        _, count = read_exactly(connection, 2)
        read_exactly(connection, count)
        connection.sendall(b"\x05\x00")
        _, command, _, kind = read_exactly(connection, 4)
        if kind == 1:
            host = socket.inet_ntoa(read_exactly(connection, 4))
        elif kind == 3:
            host = read_exactly(connection, read_exactly(connection, 1)[0]).decode("latin-1")
        else:
            host = socket.inet_ntop(socket.AF_INET6, read_exactly(connection, 16))
        port = int.from_bytes(read_exactly(connection, 2), "big")
        with open(os.path.join(self.server.options.dir, "socks.log"), "a") as log:
            log.write("%d %s:%d\n" % (command, host, port))
        upstream = socket.create_connection(("127.0.0.1", self.server.upstream_port))
        connection.sendall(b"\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00")
        back = threading.Thread(target=relay, args=(upstream, connection), daemon=True)
        back.start()
        relay(connection, upstream)
        back.join()
        upstream.close()


def hold_silently(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def http_server(options, prefix):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Service)
    server.options = options
    server.prefix = prefix
    server.counter = 0
    server.counter_lock = threading.Lock()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--plan", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--discard-bodies", action="store_true")
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("--alpn", default="http/1.1")
    parser.add_argument("--silent-tls", action="store_true")
    options = parser.parse_args()
    with open(options.plan, encoding="utf-8") as plan:
        options.plan = json.load(plan)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    context.set_alpn_protocols(options.alpn.split(","))
    ThreadingHTTPServer.daemon_threads = True
    service = http_server(options, "request")
    service.socket = context.wrap_socket(service.socket, server_side=True)
    plain = http_server(options, "plain")
    options.plain_port = plain.server_address[1]
    silent = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=hold_silently, args=(silent,), daemon=True).start()

    ThreadingTCPServer.daemon_threads = True
    ThreadingTCPServer.allow_reuse_address = True
    proxy = ThreadingTCPServer(("127.0.0.1", 0), Tunnel)
    proxy.options = options
    proxy.upstream_port = (silent if options.silent_tls else service.socket).getsockname()[1]
    socks = ThreadingTCPServer(("127.0.0.1", 0), Socks5)
    socks.options = options
    socks.upstream_port = proxy.upstream_port

    for server in (service, plain, proxy, socks):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = os.path.join(options.dir, "ports")
    with open(ports + ".tmp", "w") as out:
        out.write("%d %d %d %d %d\n" % (service.server_address[1], proxy.server_address[1],
                                         options.plain_port, silent.getsockname()[1],
                                         socks.server_address[1]))
    os.rename(ports + ".tmp", ports)

    stopper = threading.Thread(target=sys.stdin.buffer.read, daemon=True)
    stopper.start()
    stopper.join(options.lifetime)


if __name__ == "__main__":
    main()
