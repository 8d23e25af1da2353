#!/usr/bin/env python3
"""Loopback web servers for the shell's end-to-end tests.

Serves the files of --root over:
  https on 127.0.0.1:443  (the production and staging test origins: the
                           build names them 127.0.0.1 and localhost)
  https on 127.0.0.2:443  (a host the agent does not know)
  https on 127.0.0.1:<n>  (the production host on another port)
  http  on 127.0.0.1:<m>  (plain http)
  a CONNECT proxy on 127.0.0.1:<p> that tunnels any host:port to
                           127.0.0.1:port (lookalike host names that no
                           resolver knows)
and prints one line {"https_port": n, "http_port": m, "proxy_port": p} when
all listen.

"/scan" answers with the status written in <root>/scan-status (200 when the
file is missing), for HEAD and GET alike, and with the page <root>/scan.html
when there is one; the landing page treats every answer as "reachable".
Nothing is logged.
"""

import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading


def handler_for(root):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, *args):
            pass

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            # Files under /attach/ are served as attachments under their own name.
            if self.path.startswith("/attach/"):
                name = self.path.split("?")[0].rsplit("/", 1)[-1]
                self.send_header("Content-Disposition", f'attachment; filename="{name}"')
            super().end_headers()

        def scan(self, with_body):
            try:
                with open(os.path.join(root, "scan-status")) as f:
                    status = int(f.read().strip() or "200")
            except OSError:
                status = 200
            body = b"<!doctype html><title>scan</title><p id=scan>scan page</p>"
            try:
                with open(os.path.join(root, "scan.html"), "rb") as f:
                    body = f.read()
            except OSError:
                pass
            self.send_response(status)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def do_GET(self):
            if self.path.split("?")[0] == "/scan":
                return self.scan(True)
            return super().do_GET()

        def do_HEAD(self):
            if self.path.split("?")[0] == "/scan":
                return self.scan(False)
            return super().do_HEAD()

    return Handler


class Tunnel(socketserver.StreamRequestHandler):
    def handle(self):
        request = self.rfile.readline().decode("latin-1").split()
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        if len(request) < 2 or request[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\n\r\n")
            return
        port = int(request[1].rsplit(":", 1)[1])
        upstream = socket.create_connection(("127.0.0.1", port))
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()

        def pump(source, target):
            try:
                while data := source.recv(65536):
                    target.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(upstream, self.connection), daemon=True)
        back.start()
        pump(self.connection, upstream)
        back.join()
        upstream.close()


class TunnelServer(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    options = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    handler = handler_for(options.root)

    def https(address):
        server = http.server.ThreadingHTTPServer(address, handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        return server

    servers = [https(("127.0.0.1", 443)), https(("127.0.0.2", 443))]
    other = https(("127.0.0.1", 0))
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    servers += [other, plain]
    proxy = TunnelServer(("127.0.0.1", 0), Tunnel)
    for server in servers:
        server.daemon_threads = True
    for server in servers + [proxy]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"https_port": other.server_address[1],
                      "http_port": plain.server_address[1],
                      "proxy_port": proxy.server_address[1]}), flush=True)
    # Stop when the test closes our stdin (or dies).
    sys.stdin.read()


if __name__ == "__main__":
    main()
