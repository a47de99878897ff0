#!/usr/bin/python3
"""A supplier server that answers every GET at once with its status line and headers (200, a PDF
of SIZE bytes) and then sends the body one byte every INTERVAL seconds, for as long as the client
stays. Each connection is served on its own thread. Writes one line per request to the log file
(or standard output): "<monotonic s> open <path>" when it arrives and "<monotonic s> closed <path>
after <s> s, <n> bytes sent" when the client goes.

Usage: trickle_server.py PORT [--interval 1.0] [--size 1048576] [--log FILE]
"""
import argparse
import http.server
import sys
import threading
import time

BODY_START = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--interval", type=float, default=1.0)
    ap.add_argument("--size", type=int, default=1 << 20)
    ap.add_argument("--log")
    a = ap.parse_args()
    log = open(a.log, "a", buffering=1) if a.log else sys.stdout
    lock = threading.Lock()

    def say(text):
        with lock:
            log.write(f"{time.monotonic():.3f} {text}\n")

    class Trickle(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            t0 = time.monotonic()
            say(f"open {self.path}")
            sent = 0
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/pdf")
                self.send_header("Content-Length", str(a.size))
                self.end_headers()
                self.wfile.flush()
                body = BODY_START + b" " * (a.size - len(BODY_START))
                while sent < a.size:
                    self.wfile.write(body[sent:sent + 1])
                    self.wfile.flush()
                    sent += 1
                    time.sleep(a.interval)
            except OSError:
                pass
            finally:
                say(f"closed {self.path} after {time.monotonic() - t0:.1f} s, {sent} bytes sent")
                self.close_connection = True

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Trickle)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
