#!/usr/bin/env python3
"""Stand-in for the vendor's update service: HTTP and HTTPS on 127.0.0.1
(and plain HTTP on 127.0.0.2).

A test starts it with a working folder of its own. The service listens on
four free ports (plain http, https with a certificate for "localhost" from the
test certificate authority, https with a certificate from a second authority
that no test trusts, and plain http on 127.0.0.2, an address of this machine
that the add-on does not count as loopback), writes them to "porter.json" in
the folder, and answers every GET from the route table in "scenario.json"
there, which it reads again at each request, so a test changes the answers by
rewriting that file:

    {"ruter": {"/api/plugin/versjon": {"status": 200, "fil": "versjon.json",
                                       "etag": "\\"v1\\"", "modus": "vanlig"}}}

A route (the path with its query, else the path alone) names:
  status   the status code (200)
  fil      the body: a file in the working folder, sent byte for byte ("")
  etag     the ETag header; a request whose If-None-Match equals it gets 304
  hoder    extra response headers, an object of names and values
  modus    how the answer is delivered, one of MODUSER below ("vanlig")
  sekunder how long the stalling modes wait (30)
  mangler  how many bytes "kort" leaves out of the announced length, and the
           "_brutt" modes out of the body (100)
  til      where "omdiriger" points (an absolute address)
  digester members to set in the body (a JSON object) to the SHA-256 of
           another route's body: {"panel_sha256": "/panel.html"}
  fart     how many bytes a second "drypp" sends (1000)
Paths without a route answer 404. Every request is appended to
"foresporsler.jsonl" as one JSON line (channel, path, If-None-Match and
user agent). The service stops when a file "stopp" appears in the folder, when
no process of the program named by --program is left in the Wine prefix, or
after --levetid seconds; it writes "stoppet" last.
"""

import argparse
import hashlib
import http.server
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

stopper = threading.Event()
logglaas = threading.Lock()


def koble_fra_terminal():
    # The service outlives the call that started it: it must not hold the
    # caller's output open (a test runner waits for that to close).
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.close(null)


def program_lever(navn, prefiks):
    """Whether a process of the program `navn` (the starting test program's
    file name) runs in the same Wine prefix. A Linux program started from the
    prefix is not the child of its starter, so its parent id tells nothing."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                forste = f.read().split(b"\0", 1)[0].decode("utf-8", "replace")
            if forste.replace("\\", "/").rsplit("/", 1)[-1].lower() != navn.lower():
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                miljo = f.read().split(b"\0")
            if prefiks is None or ("WINEPREFIX=" + prefiks).encode() in miljo:
                return True
        except OSError:
            continue
    return False


def skriv_atomisk(sti, tekst):
    midlertidig = sti + ".tmp"
    with open(midlertidig, "w", encoding="utf-8") as f:
        f.write(tekst)
    os.replace(midlertidig, sti)


class Svar:
    """One route's answer, read from the scenario table."""

    def __init__(self, katalog, rute, alle_ruter):
        self.status = int(rute.get("status", 200))
        self.etag = rute.get("etag")
        self.hoder = dict(rute.get("hoder", {}))
        self.modus = rute.get("modus", "vanlig")
        self.sekunder = float(rute.get("sekunder", 30))
        self.mangler = int(rute.get("mangler", 100))
        self.til = rute.get("til", "")
        self.fart = max(1, int(rute.get("fart", 1000)))
        self.kropp = les_kropp(katalog, rute)
        digester = rute.get("digester", {})
        if digester:
            innhold = json.loads(self.kropp.decode("utf-8"))
            for medlem, sti in digester.items():
                innhold[medlem] = hashlib.sha256(les_kropp(katalog, alle_ruter.get(sti, {}))).hexdigest()
            self.kropp = json.dumps(innhold).encode("utf-8")


def les_kropp(katalog, rute):
    fil = rute.get("fil", "")
    if not fil:
        return b""
    with open(os.path.join(katalog, os.path.basename(fil)), "rb") as f:
        return f.read()


def send_hoder(handler, status, hoder):
    handler.send_response(status)
    for navn, verdi in hoder.items():
        handler.send_header(navn, verdi)
    handler.send_header("Connection", "close")
    handler.end_headers()


def grunnhoder(svar):
    hoder = {}
    if svar.etag is not None:
        hoder["ETag"] = svar.etag
    hoder.update(svar.hoder)
    return hoder


def modus_vanlig(handler, svar):
    hoder = grunnhoder(svar)
    hoder["Content-Length"] = str(len(svar.kropp))
    send_hoder(handler, svar.status, hoder)
    handler.wfile.write(svar.kropp)


def modus_kort(handler, svar):
    """Announces more bytes than it sends, then closes the connection."""
    hoder = grunnhoder(svar)
    hoder["Content-Length"] = str(len(svar.kropp) + svar.mangler)
    send_hoder(handler, svar.status, hoder)
    handler.wfile.write(svar.kropp)


def modus_avbrutt(handler, svar):
    """Sends half the body, then resets the connection."""
    hoder = grunnhoder(svar)
    hoder["Content-Length"] = str(len(svar.kropp))
    send_hoder(handler, svar.status, hoder)
    handler.wfile.write(svar.kropp[: len(svar.kropp) // 2])
    handler.wfile.flush()
    handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.connection.close()


def skriv_biter(handler, data):
    for start in range(0, len(data), 4096):
        bit = data[start:start + 4096]
        handler.wfile.write(b"%x\r\n" % len(bit) + bit + b"\r\n")


def modus_chunket(handler, svar):
    """The whole body in chunks of 4 KiB and the closing empty chunk."""
    hoder = grunnhoder(svar)
    hoder["Transfer-Encoding"] = "chunked"
    send_hoder(handler, svar.status, hoder)
    skriv_biter(handler, svar.kropp)
    handler.wfile.write(b"0\r\n\r\n")


def modus_chunket_brutt(handler, svar):
    """Chunks of all but the last `mangler` bytes, then the connection closes
    without the closing empty chunk."""
    hoder = grunnhoder(svar)
    hoder["Transfer-Encoding"] = "chunked"
    send_hoder(handler, svar.status, hoder)
    skriv_biter(handler, svar.kropp[: max(0, len(svar.kropp) - svar.mangler)])


def modus_uten_lengde(handler, svar):
    """The whole body with neither a length nor chunks: the closed connection
    ends it."""
    send_hoder(handler, svar.status, grunnhoder(svar))
    handler.wfile.write(svar.kropp)


def modus_uten_lengde_brutt(handler, svar):
    """All but the last `mangler` bytes with neither a length nor chunks, then
    the connection closes: to the client it looks like the end of the body."""
    send_hoder(handler, svar.status, grunnhoder(svar))
    handler.wfile.write(svar.kropp[: max(0, len(svar.kropp) - svar.mangler)])


def modus_heng(handler, svar):
    """Reads the request and sends nothing for `sekunder` seconds."""
    stopper.wait(svar.sekunder)
    modus_vanlig(handler, svar)


def modus_heng_i_kropp(handler, svar):
    """Sends the headers and half the body, then stalls."""
    hoder = grunnhoder(svar)
    hoder["Content-Length"] = str(len(svar.kropp))
    send_hoder(handler, svar.status, hoder)
    handler.wfile.write(svar.kropp[: len(svar.kropp) // 2])
    handler.wfile.flush()
    stopper.wait(svar.sekunder)


def modus_drypp(handler, svar):
    """Sends the whole announced body slowly, `fart` bytes a second, in
    small pieces; gives up when the client hangs up or the service stops."""
    hoder = grunnhoder(svar)
    hoder["Content-Length"] = str(len(svar.kropp))
    send_hoder(handler, svar.status, hoder)
    bit = max(1, svar.fart // 20)
    try:
        for start in range(0, len(svar.kropp), bit):
            handler.wfile.write(svar.kropp[start:start + bit])
            handler.wfile.flush()
            if stopper.wait(bit / svar.fart):
                return
    except OSError:
        pass  # the client hung up: that is what a stop does


def modus_omdiriger(handler, svar):
    hoder = grunnhoder(svar)
    hoder["Location"] = svar.til
    hoder["Content-Length"] = "0"
    send_hoder(handler, svar.status if svar.status != 200 else 302, hoder)


# How an answer is delivered; a new scenario is one more entry.
MODUSER = {
    "vanlig": modus_vanlig,
    "kort": modus_kort,
    "avbrutt": modus_avbrutt,
    "heng": modus_heng,
    "heng_i_kropp": modus_heng_i_kropp,
    "omdiriger": modus_omdiriger,
    "chunket": modus_chunket,
    "chunket_brutt": modus_chunket_brutt,
    "uten_lengde": modus_uten_lengde,
    "uten_lengde_brutt": modus_uten_lengde_brutt,
    "drypp": modus_drypp,
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SkarvlinOppdateringStandin/1.0"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.do_handshake()

    def logg(self):
        linje = json.dumps({
            "kanal": self.server.kanal,
            "sti": self.path,
            "if_none_match": self.headers.get("If-None-Match"),
            "user_agent": self.headers.get("User-Agent"),
        })
        with logglaas:
            with open(os.path.join(self.server.katalog, "foresporsler.jsonl"), "a", encoding="utf-8") as f:
                f.write(linje + "\n")

    def finn_rute(self):
        """The route of this request and the whole table."""
        try:
            with open(os.path.join(self.server.katalog, "scenario.json"), encoding="utf-8") as f:
                ruter = json.load(f).get("ruter", {})
        except (OSError, ValueError):
            ruter = {}
        if self.path in ruter:
            return ruter[self.path], ruter
        return ruter.get(self.path.split("?", 1)[0]), ruter

    def do_GET(self):  # noqa: N802 - the base class's name
        self.logg()
        self.close_connection = True
        rute, ruter = self.finn_rute()
        if rute is None:
            modus_vanlig(self, Svar(self.server.katalog, {"status": 404}, ruter))
            return
        svar = Svar(self.server.katalog, rute, ruter)
        if svar.etag is not None and self.headers.get("If-None-Match") == svar.etag:
            send_hoder(self, 304, {"ETag": svar.etag})
            return
        MODUSER[svar.modus](self, svar)


class Tjener(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, kanal, katalog, kontekst=None, adresse="127.0.0.1"):
        super().__init__((adresse, 0), Handler)
        self.kanal = kanal
        self.katalog = katalog
        if kontekst is not None:
            self.socket = kontekst.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # a client that refuses the certificate or hangs up is a scenario, not a fault


def tls_kontekst(kjede):
    kontekst = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    kontekst.load_cert_chain(kjede)
    return kontekst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--katalog", required=True)
    parser.add_argument("--sertifikater", required=True)
    parser.add_argument("--levetid", type=float, default=900)
    parser.add_argument("--program", default="", help="the starting test program's file name")
    args = parser.parse_args()
    koble_fra_terminal()

    katalog = os.path.abspath(args.katalog)
    tjenere = {
        "http": Tjener("http", katalog),
        "https": Tjener("https", katalog, tls_kontekst(os.path.join(args.sertifikater, "localhost-kjede.pem"))),
        "https_fremmed": Tjener("https_fremmed", katalog,
                                tls_kontekst(os.path.join(args.sertifikater, "fremmed-kjede.pem"))),
        "http_annen_vert": Tjener("http_annen_vert", katalog, adresse="127.0.0.2"),
    }
    for tjener in tjenere.values():
        threading.Thread(target=tjener.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    skriv_atomisk(os.path.join(katalog, "porter.json"),
                  json.dumps({navn: t.server_address[1] for navn, t in tjenere.items()}))

    prefiks = os.environ.get("WINEPREFIX")
    slutt = time.monotonic() + args.levetid
    neste_sjekk = 0.0
    while not os.path.exists(os.path.join(katalog, "stopp")):
        naa = time.monotonic()
        if naa > slutt:
            break
        if args.program and naa >= neste_sjekk:
            if not program_lever(args.program, prefiks):
                break
            neste_sjekk = naa + 1.0
        time.sleep(0.05)
    stopper.set()
    for tjener in tjenere.values():
        tjener.shutdown()
        tjener.server_close()
    try:
        skriv_atomisk(os.path.join(katalog, "stoppet"), "")
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
