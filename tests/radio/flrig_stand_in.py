#!/usr/bin/env python3
"""An XML-RPC server standing in for FLrig on 127.0.0.1.

Serves rig.set_frequency and rig.get_vfo at /RPC2 only. Prints the port it listens on, then one
line per request: the path, the Content-Type header and the request body.
"""
import socketserver
import sys
import threading
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2",)

    def decode_request_content(self, data):
        print(self.path, self.headers.get("Content-Type"), data.decode("utf-8"), flush=True)
        return super().decode_request_content(data)


class Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True


def main():
    dial = {"hz": 7030000.0}
    lock = threading.Lock()

    def set_frequency(hz):
        with lock:
            dial["hz"] = float(hz)
        return dial["hz"]

    def get_vfo():
        # FLrig answers with the dial as a string of whole hertz.
        with lock:
            return str(int(dial["hz"]))

    server = Server(("127.0.0.1", 0), requestHandler=Handler, logRequests=False)
    server.register_function(set_frequency, "rig.set_frequency")
    server.register_function(get_vfo, "rig.get_vfo")
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
