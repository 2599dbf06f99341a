#!/usr/bin/env python3
"""Builds the panel page: one offline HTML file from the sources in web/plugin/.

Every stylesheet, script, image and font that index.html names is inlined
(styles and scripts as text, images and fonts as data addresses), and the
licence texts of the fonts (fonts/*.LICENSE.txt) go into a comment; a reference
to anything outside the source folder, or to the network, stops the build.
The output depends on the sources alone, so the same sources give the same
bytes. Its first line carries the first 12 hexadecimal digits of the SHA-256
of everything after the two header lines.

Usage: bunt_panel.py [--kilde DIR] --ut FILE
"""
import argparse
import base64
import hashlib
import os
import re
import sys

MARKOR = "GENERERT av scripts/geodata/bunt_panel.py"

MIME = {
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".webp": "image/webp",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".gif": "image/gif",
    ".svg": "image/svg+xml",
    ".ico": "image/x-icon",
}


class Buntfeil(Exception):
    pass


def _les_tekst(sti):
    with open(sti, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        tekst = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Buntfeil(f"{sti}: not UTF-8 ({e})") from None
    return tekst.replace("\r\n", "\n").replace("\r", "\n")


def _lokal_sti(rot, fra_mappe, ref, hvor):
    """The file a relative reference names, which must lie inside the source folder."""
    ref = ref.strip()
    if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", ref) or ref.startswith("//"):
        raise Buntfeil(f"{hvor}: the page must not load anything from outside: {ref}")
    ref = ref.split("#", 1)[0].split("?", 1)[0]
    if not ref or ref.startswith("/"):
        raise Buntfeil(f"{hvor}: not a relative file reference: {ref!r}")
    sti = os.path.normpath(os.path.join(fra_mappe, ref))
    rot_norm = os.path.normpath(rot)
    if os.path.commonpath([rot_norm, sti]) != rot_norm:
        raise Buntfeil(f"{hvor}: {ref} lies outside {rot}")
    if not os.path.isfile(sti):
        raise Buntfeil(f"{hvor}: missing file {ref}")
    return sti


def _data_adresse(sti):
    ext = os.path.splitext(sti)[1].lower()
    if ext not in MIME:
        raise Buntfeil(f"{sti}: no known media type for inlining")
    with open(sti, "rb") as f:
        return f"data:{MIME[ext]};base64," + base64.b64encode(f.read()).decode("ascii")


def _bunt_css(rot, sti):
    css = _les_tekst(sti)
    mappe = os.path.dirname(sti)

    def url(m):
        ref = m.group(2)
        if ref.startswith("data:"):
            return m.group(0)
        return f'url("{_data_adresse(_lokal_sti(rot, mappe, ref, sti))}")'

    css = re.sub(r"""url\(\s*(['"]?)([^'")]+)\1\s*\)""", url, css)
    if re.search(r"@import", css, re.IGNORECASE):
        raise Buntfeil(f"{sti}: @import is not supported; list the stylesheet in index.html")
    if re.search(r"</style", css, re.IGNORECASE):
        raise Buntfeil(f"{sti}: contains </style")
    return css


def _attributt(tagg, navn):
    m = re.search(r"""\s%s\s*=\s*(?:"([^"]*)"|'([^']*)')""" % navn, tagg, re.IGNORECASE)
    if not m:
        return None
    return m.group(1) if m.group(1) is not None else m.group(2)


def bunt(kilde):
    """Answers the whole page text for the sources in the folder `kilde`."""
    rot = os.path.abspath(kilde)
    indeks = os.path.join(rot, "index.html")
    html = _les_tekst(indeks)

    def stilark(m):
        tagg = m.group(0)
        if (_attributt(tagg, "rel") or "").lower() != "stylesheet":
            href = _attributt(tagg, "href")
            if href is not None:
                _lokal_sti(rot, rot, href, indeks)  # refuses network references
                raise Buntfeil(f"{indeks}: only stylesheet links can be inlined: {tagg}")
            return tagg
        sti = _lokal_sti(rot, rot, _attributt(tagg, "href") or "", indeks)
        return "<style>\n" + _bunt_css(rot, sti).rstrip("\n") + "\n</style>"

    def skript(m):
        tagg = m.group(1)
        src = _attributt(tagg, "src")
        if src is None:
            return m.group(0)
        sti = _lokal_sti(rot, rot, src, indeks)
        js = _les_tekst(sti)
        # Either would end or confuse the inline script element.
        if re.search(r"</script|<!--", js, re.IGNORECASE):
            raise Buntfeil(f"{sti}: contains </script or <!--")
        return "<script>\n" + js.rstrip("\n") + "\n</script>"

    def bilde(m):
        tagg = m.group(0)
        src = _attributt(tagg, "src")
        if src is None or src.startswith("data:"):
            return tagg
        adresse = _data_adresse(_lokal_sti(rot, rot, src, indeks))
        return tagg.replace(src, adresse, 1)

    def inline_stil(m):
        return m.group(1) + _bunt_css_tekst(rot, m.group(2), indeks) + m.group(3)

    # The page's own markup first: once the scripts are inlined, a script's
    # text (markup it builds, a style it writes) must stay exactly as written.
    html = re.sub(r"(<style\b[^>]*>)(.*?)(</style>)", inline_stil, html, flags=re.IGNORECASE | re.DOTALL)
    html = re.sub(r"<img\b[^>]*>", bilde, html, flags=re.IGNORECASE)
    html = re.sub(r"<link\b[^>]*>", stilark, html, flags=re.IGNORECASE)
    html = re.sub(r"<script\b([^>]*)>\s*</script>", skript, html, flags=re.IGNORECASE)

    lisenser = _lisenskommentar(rot)
    if lisenser:
        if not re.search(r"</head>", html, re.IGNORECASE):
            raise Buntfeil(f"{indeks}: has no </head> for the font licences")
        html = re.sub(r"</head>", lambda _m: lisenser + "</head>", html, count=1, flags=re.IGNORECASE)

    for m in re.finditer(r"""\s(?:src|href|poster|data)\s*=\s*["']\s*((?:https?:)?//[^"']*)""", html, re.IGNORECASE):
        raise Buntfeil(f"{indeks}: the page must not load anything from outside: {m.group(1)}")
    if not html.lstrip().lower().startswith("<!doctype html>"):
        raise Buntfeil(f"{indeks}: must begin with <!DOCTYPE html>")
    # The add-on keeps a downloaded page only when it ends with its closing
    # tag: that is how it tells a whole page from one cut short on the way.
    if not html.rstrip().lower().endswith("</html>"):
        raise Buntfeil(f"{indeks}: must end with </html>")

    kropp = html.rstrip("\n") + "\n"
    digest = hashlib.sha256(kropp.encode("utf-8")).hexdigest()[:12].upper()
    repo = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    navn = os.path.relpath(rot, repo).replace(os.sep, "/") if os.path.commonpath([repo, rot]) == repo else os.path.basename(rot)
    hode = (f"<!-- SK-BUNDLE-{digest} -->\n"
            f"<!-- {MARKOR} fra {navn}/ - generated from {navn}/, do not edit; change the sources there -->\n")
    return hode + kropp


def _lisenskommentar(rot):
    """The licence texts of the embedded fonts (fonts/*.LICENSE.txt) as one comment."""
    mappe = os.path.join(rot, "fonts")
    if not os.path.isdir(mappe):
        return ""
    deler = []
    for navn in sorted(os.listdir(mappe)):
        if not navn.endswith(".LICENSE.txt"):
            continue
        sti = os.path.join(mappe, navn)
        tekst = _les_tekst(sti).strip("\n")
        if re.search(r"<!--|-->|--!>", tekst):
            raise Buntfeil(f"{sti}: would end the comment it is put in")
        deler.append(f"{navn[:-len('.LICENSE.txt')]}:\n\n{tekst}\n")
    if not deler:
        return ""
    return "<!--\nFonts embedded in this page, with their licences.\n\n" + "\n".join(deler) + "-->\n"


def _bunt_css_tekst(rot, css, hvor):
    def url(m):
        ref = m.group(2)
        if ref.startswith("data:"):
            return m.group(0)
        return f'url("{_data_adresse(_lokal_sti(rot, rot, ref, hvor))}")'

    return re.sub(r"""url\(\s*(['"]?)([^'")]+)\1\s*\)""", url, css)


def main(argv=None):
    p = argparse.ArgumentParser(description="Builds the offline panel page from web/plugin/.")
    standard = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "plugin")
    p.add_argument("--kilde", default=standard, help="the page sources (default: web/plugin/)")
    p.add_argument("--ut", required=True, help="the HTML file to write")
    a = p.parse_args(argv)
    try:
        tekst = bunt(a.kilde)
    except (Buntfeil, OSError) as e:
        print(f"bunt_panel: {e}", file=sys.stderr)
        return 1
    mappe = os.path.dirname(os.path.abspath(a.ut))
    os.makedirs(mappe, exist_ok=True)
    midlertidig = a.ut + ".tmp"
    with open(midlertidig, "w", encoding="utf-8", newline="\n") as f:
        f.write(tekst)
    os.replace(midlertidig, a.ut)
    return 0


if __name__ == "__main__":
    sys.exit(main())
