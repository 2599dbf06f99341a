#!/usr/bin/env python3
"""Test release artefacts for the updater: the add-on and the stand-in engine
signed with throw-away code-signing certificates (osslsigncode), and engine
ZIP packages, good and bad. Everything lands in one folder together with
"artefakter.json", the SHA-256 of every file by name. The certificates that
the tests put into the test prefix's root store land there too
("rot-*.der"); the one of "Skarvlin-ukjent-rot.apx" does not, so that file
chains to no trusted root though its signer has the expected name."""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def certificate(folder, name, common_name):
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-keyout", key,
        "-out", cert, "-subj", "/CN=" + common_name, "-addext", "extendedKeyUsage=codeSigning")
    return key, cert


def sign(source, target, key_cert):
    key, cert = key_cert
    if os.path.exists(target):
        os.remove(target)
    run("osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Skarvlin", "-h", "sha256",
        "-in", source, "-out", target)


def tamper(source, target):
    """A copy with one byte in the middle changed, after signing."""
    data = bytearray(open(source, "rb").read())
    data[len(data) // 2] ^= 0xFF
    open(target, "wb").write(bytes(data))


def write_zip(path, entries):
    """entries: (name, bytes or None for a folder, is_link)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, is_link in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.create_system = 3
            if is_link:
                info.external_attr = (0o120777 << 16)
                z.writestr(info, data)
            elif data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = (0o100644 << 16)
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--apx", required=True)
    parser.add_argument("--motor", required=True)
    parser.add_argument("--utgiver", required=True)
    parser.add_argument("--ut", required=True)
    a = parser.parse_args()

    out = a.ut
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        own = certificate(tmp, "utgiver", a.utgiver)
        # Holds the expected name but is not it.
        longer = certificate(tmp, "lengre", a.utgiver + " Ltd")
        other = certificate(tmp, "annen", "Someone Else")
        # The expected name, but nobody trusts it.
        unknown = certificate(tmp, "ukjent", a.utgiver)
        for name in ("utgiver", "lengre", "annen"):
            run("openssl", "x509", "-in", os.path.join(tmp, name + ".pem"), "-outform", "DER",
                "-out", os.path.join(out, "rot-" + name + ".der"))

        sign(a.apx, os.path.join(out, "Skarvlin-signert.apx"), own)
        sign(a.apx, os.path.join(out, "Skarvlin-lengre-navn.apx"), longer)
        sign(a.apx, os.path.join(out, "Skarvlin-annen.apx"), other)
        sign(a.apx, os.path.join(out, "Skarvlin-ukjent-rot.apx"), unknown)
        shutil.copyfile(a.apx, os.path.join(out, "Skarvlin-usignert.apx"))
        tamper(os.path.join(out, "Skarvlin-signert.apx"), os.path.join(out, "Skarvlin-endret.apx"))

        engine = os.path.join(tmp, "SkarvlinVert.exe")
        sign(a.motor, engine, own)
        engine_longer = os.path.join(tmp, "lengre.exe")
        sign(a.motor, engine_longer, longer)
        engine_unknown = os.path.join(tmp, "ukjent.exe")
        sign(a.motor, engine_unknown, unknown)
        engine_tampered = os.path.join(tmp, "endret.exe")
        tamper(engine, engine_tampered)
        signed = open(engine, "rb").read()
        signed_longer = open(engine_longer, "rb").read()
        signed_unknown = open(engine_unknown, "rb").read()
        tampered = open(engine_tampered, "rb").read()
    unsigned = open(a.motor, "rb").read()
    readme = b"Skarvlin engine\r\n"

    exe = "SkarvlinVert/SkarvlinVert.exe"
    packages = {
        "motor.zip": [("SkarvlinVert/", None, False), (exe, signed, False),
                      ("SkarvlinVert/LESMEG.txt", readme, False)],
        "motor-topp.zip": [("SkarvlinVert.exe", signed, False), ("data/LESMEG.txt", readme, False)],
        "motor-dyp.zip": [("a/b/SkarvlinVert.exe", signed, False)],
        "motor-uten-exe.zip": [("SkarvlinVert/LESMEG.txt", readme, False)],
        "motor-usignert.zip": [(exe, unsigned, False)],
        "motor-endret.zip": [(exe, tampered, False)],
        "motor-lengre-navn.zip": [(exe, signed_longer, False)],
        "motor-ukjent-rot.zip": [(exe, signed_unknown, False)],
        "motor-farlig-foreldre.zip": [(exe, signed, False), ("SkarvlinVert/../../utenfor.txt", readme, False)],
        "motor-farlig-absolutt.zip": [(exe, signed, False), ("/utenfor.txt", readme, False)],
        "motor-farlig-stasjon.zip": [(exe, signed, False), ("C:/utenfor.txt", readme, False)],
        "motor-farlig-strom.zip": [(exe, signed, False), (exe + ":skjult", readme, False)],
        "motor-farlig-lenke.zip": [(exe, signed, False), ("SkarvlinVert/lenke", b"../../utenfor", True)],
        "motor-ikke-zip.zip": None,
    }
    for name, entries in packages.items():
        if entries is None:
            with open(os.path.join(out, name), "wb") as f:
                f.write(b"not an archive" * 4)
        else:
            write_zip(os.path.join(out, name), entries)
    digests = {}
    for name in sorted(os.listdir(out)):
        if name.endswith(".json") or name.endswith(".der"):
            continue
        digests[name] = hashlib.sha256(open(os.path.join(out, name), "rb").read()).hexdigest()
    with open(os.path.join(out, "artefakter.json"), "w") as f:
        json.dump(digests, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    sys.exit(main())
