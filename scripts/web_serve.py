#!/usr/bin/python3
"""Serves a browser build the way a static host should.

    scripts/web_serve.py DIR [PORT] [--bind ADDRESS]

For every file it sends the precompressed copy the browser accepts (FILE.br, else FILE.gz,
written by scripts/web_pack.py) with `Content-Encoding` and `Vary: Accept-Encoding`, under the
MIME type of FILE itself (application/wasm for .wasm, which streaming compilation needs).
The page and the service worker are sent with `Cache-Control: no-cache`, so a new build is
seen at the next visit; the rest may be cached.
"""
import argparse
import functools
import http.server
import os

TYPES = {".wasm": "application/wasm", ".webmanifest": "application/manifest+json", ".data": "application/octet-stream",
         ".js": "text/javascript", ".html": "text/html; charset=utf-8", ".png": "image/png"}
ALWAYS_CHECK = {"blockgame.html", "blockgame-sw.js", "blockgame.webmanifest"}


class Handler(http.server.SimpleHTTPRequestHandler):
    quiet = False

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)

    def accepted(self):
        header = self.headers.get("Accept-Encoding", "")
        names = {part.split(";")[0].strip().lower() for part in header.split(",")}
        return [enc for enc, ext in (("br", ".br"), ("gzip", ".gz")) if enc in names]

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) or not os.path.isfile(path):
            return super().send_head()
        encoding, sent = None, path
        for enc in self.accepted():
            candidate = path + (".br" if enc == "br" else ".gz")
            if os.path.isfile(candidate) and os.path.getmtime(candidate) >= os.path.getmtime(path):
                encoding, sent = enc, candidate
                break
        try:
            f = open(sent, "rb")
        except OSError:
            self.send_error(404, "File not found")
            return None
        ext = os.path.splitext(path)[1]
        self.send_response(200)
        self.send_header("Content-Type", TYPES.get(ext) or self.guess_type(path))
        self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
        self.send_header("Vary", "Accept-Encoding")
        if encoding:
            self.send_header("Content-Encoding", encoding)
        if os.path.basename(path) in ALWAYS_CHECK:
            self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        return f


def make_server(directory, port=0, bind="127.0.0.1", quiet=False):
    handler = functools.partial(type("QuietHandler" if quiet else "Handler", (Handler,), {"quiet": quiet}),
                                directory=directory)
    return http.server.ThreadingHTTPServer((bind, port), handler)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("port", nargs="?", type=int, default=8080)
    parser.add_argument("--bind", default="0.0.0.0")
    args = parser.parse_args()
    server = make_server(os.path.abspath(args.directory), args.port, args.bind)
    server.serve_forever()


if __name__ == "__main__":
    main()
