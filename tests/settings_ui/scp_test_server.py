"""An HTTPS server on a free loopback port that answers GET /MASTER.SCP the way a test asks.

Usage: scp_test_server.py FOLDER MODE BODY_FILE
FOLDER holds server.pem and server.key, and other-server.pem and other-server.key (a certificate
for 127.0.0.1 that the client does not trust). Prints "PORT <n>" once it listens, then serves
until it is killed.
MODE: ok (200 and the body), missing (404), drop (200, announces the whole body, sends half and
closes), trickle (200, one byte a second),
redirect (301 to an absolute HTTPS address, then 302 to a relative path, then the body),
redirect-to-http (301 to a plain HTTP server on loopback that would serve the body),
redirect-to-untrusted (301 to an HTTPS server with the untrusted certificate that would serve the
body), redirect-loop (302 back to /MASTER.SCP, for ever).
"""
import http.server
import ssl
import sys
import threading
import time

folder, mode, body_file = sys.argv[1], sys.argv[2], sys.argv[3]
body = open(body_file, "rb").read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Where the redirect modes send the client first; set once the servers listen.
    first_hop = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/MASTER.SCP" and mode == "redirect-loop":
            self.redirect(302, "/MASTER.SCP")
        elif self.path == "/MASTER.SCP" and mode.startswith("redirect"):
            self.redirect(301, Handler.first_hop)
        elif self.path == "/moved/MASTER.SCP" and mode == "redirect":
            self.redirect(302, "/final/MASTER.SCP")
        elif self.path == "/final/MASTER.SCP" and mode == "redirect":
            self.answer(200, body)
        elif mode == "missing" or self.path != "/MASTER.SCP":
            self.answer(404, b"not here")
        elif mode == "drop":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.close()
        elif mode == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(len(body)):
                self.wfile.write(body[i : i + 1])
                self.wfile.flush()
                time.sleep(1)
        else:
            self.answer(200, body)

    def redirect(self, status, location):
        # A body of its own, as web servers send one; it must not end up in the list.
        content = b"<html><body>Moved</body></html>\n"
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)

    def answer(self, status, content):
        self.send_response(status)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)


class BodyHandler(Handler):
    """The far end of a redirect to another server: serves the body at any path."""

    def do_GET(self):
        self.answer(200, body)


def serve(handler, certificate):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(f"{folder}/{certificate}.pem", f"{folder}/{certificate}.key")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


port = serve(Handler, "server")
if mode == "redirect":
    Handler.first_hop = f"https://127.0.0.1:{port}/moved/MASTER.SCP"
elif mode == "redirect-to-http":
    Handler.first_hop = f"http://127.0.0.1:{serve(BodyHandler, None)}/MASTER.SCP"
elif mode == "redirect-to-untrusted":
    Handler.first_hop = f"https://127.0.0.1:{serve(BodyHandler, 'other-server')}/MASTER.SCP"
print("PORT", port, flush=True)
threading.Event().wait()
