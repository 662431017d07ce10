#!/usr/bin/env python3
"""HTTP server for the ROM download tests, on 127.0.0.1 at a free port.

Usage: rom_http_server.py PACKAGE_FILE LOG_FILE
Prints the port number as the first line of its standard output, then
serves until terminated. Every request path is appended to LOG_FILE as one
line. The first path component selects the behaviour:
  ok      the package file
  small   the file PACKAGE_FILE.small (a valid package under 100000 bytes)
  missing 404 Not Found with a short page
  big     1048577 bytes (more than a package may be)
  stall   the response headers and the first 1000 bytes, then silence
  silent  the connection is accepted and nothing is ever sent
  slow    the package in pieces of 2000 bytes, one every 0.1 s
  redirect/N/REST   a redirect to /redirect/N-1/REST, or to /REST when N is 1;
          the statuses 301, 302, 303, 307 and 308 take turns (N % 5)
  redirect-to/LOCATION   a 302 redirect to LOCATION (percent-encoded), as given
"""
import http.server
import socketserver
import sys
import time
import urllib.parse

REDIRECT_STATUSES = [301, 302, 303, 307, 308]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def send_body_headers(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_redirect(self, status, location):
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with open(self.server.log_file, "a") as log:
            log.write(self.path + "\n")
        behaviour = self.path.strip("/").split("/")[0]
        try:
            if behaviour == "ok" or behaviour == "small":
                name = self.server.package_file
                if behaviour == "small":
                    name += ".small"
                with open(name, "rb") as f:
                    data = f.read()
                self.send_body_headers(len(data))
                self.wfile.write(data)
            elif behaviour == "big":
                data = bytes(1048577)
                self.send_body_headers(len(data))
                self.wfile.write(data)
            elif behaviour == "stall":
                self.send_body_headers(200000)
                self.wfile.write(bytes(1000))
                self.wfile.flush()
                time.sleep(3600)
            elif behaviour == "silent":
                time.sleep(3600)
            elif behaviour == "redirect":
                parts = self.path.strip("/").split("/", 2)
                hops, rest = int(parts[1]), parts[2]
                target = "/redirect/%d/%s" % (hops - 1, rest) if hops > 1 \
                    else "/" + rest
                self.send_redirect(REDIRECT_STATUSES[hops % 5], target)
            elif behaviour == "redirect-to":
                location = self.path.strip("/").split("/", 1)[1]
                self.send_redirect(302, urllib.parse.unquote(location))
            elif behaviour == "slow":
                with open(self.server.package_file, "rb") as f:
                    data = f.read()
                self.send_body_headers(len(data))
                for i in range(0, len(data), 2000):
                    self.wfile.write(data[i:i + 2000])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                body = b"<html><body>Not Found</body></html>"
                self.send_response(404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.package_file = sys.argv[1]
    server.log_file = sys.argv[2]
    open(server.log_file, "w").close()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
