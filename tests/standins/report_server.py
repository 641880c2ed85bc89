#!/usr/bin/python3
"""A loopback HTTP server that prints the body of every POST it gets, one per line.

  report_server.py
      binds 127.0.0.1 on a free port, prints the port alone on its first line, then each POST
      body on a line of its own (flushed at once), and answers 204. It runs until killed.
"""

import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace").replace("\n", " ")
        sys.stdout.write(body + "\n")
        sys.stdout.flush()
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, format, *arguments):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
sys.stdout.write("%d\n" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
