"""An HTTPS server on a free loopback port that answers GET /MASTER.SCP the way a test asks.

Usage: scp_test_server.py CERT KEY MODE [BODY_FILE]
Prints "PORT <n>" once it listens, then serves until it is killed.
MODE: ok (200 and the body), missing (404), redirect (301 to another path),
drop (200, announces the whole body, sends half and closes), trickle (200, one byte a second).
"""
import http.server
import ssl
import sys
import time

cert, key, mode = sys.argv[1], sys.argv[2], sys.argv[3]
body = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else b""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if mode == "missing" or self.path != "/MASTER.SCP":
            self.answer(404, b"not here")
        elif mode == "redirect":
            self.send_response(301)
            self.send_header("Location", "/elsewhere/MASTER.SCP")
            self.send_header("Content-Length", "0")
            self.end_headers()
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

    def answer(self, status, content):
        self.send_response(status)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
