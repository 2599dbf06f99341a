#!/usr/bin/env python3
"""Makes the bundled sample map package from the files in sample/.

A map package is a ZIP file holding
  skarvlin-pakke.json  the package's metadata: its "id", the list-row members
                       the engine reports ("project_name", "epsg", "bbox_*",
                       ...), "inventar", and "utsnitt_fil" (entry of the
                       thumbnail image);
  byggedata.json       the prepared build data; a "tekstur_fil" that names an
                       entry of the package is unpacked by the engine beside
                       the build data it writes and replaced by that path;
  tekstur/...          the texture image(s).
The JSON entries are deflated and the images stored, with fixed times and
attributes, so that the same sources always give the same bytes.

Usage: make_sample_package.py SAMPLE_FOLDER OUTPUT_ZIP
"""
import hashlib
import json
import os
import sys
import zipfile

FAST_TID = (1980, 1, 1, 0, 0, 0)


def kontroller(manifest, byggedata, filer):
    """Refuses a sample whose parts do not fit together, so a broken sample
    fails the build instead of an import."""
    if manifest.get("format") != 1 or not manifest.get("id"):
        raise SystemExit("skarvlin-pakke.json: needs \"format\": 1 and an \"id\"")
    if byggedata.get("versjon") != 1:
        raise SystemExit("byggedata.json: \"versjon\" must be 1")
    if manifest.get("utsnitt_fil") not in filer:
        raise SystemExit("skarvlin-pakke.json: \"utsnitt_fil\" names no file of the sample")
    antall = 0
    for i, instruksjon in enumerate(byggedata.get("byggedata", [])):
        for geometri in instruksjon["geometrier"]:
            antall += 1
            attr = geometri["attr"]
            if "tekstur_fil" in attr:
                navn = attr["tekstur_fil"]
                if navn not in filer:
                    raise SystemExit(f"byggedata[{i}]: texture {navn} is not in the sample")
                digest = hashlib.sha256(filer[navn]).hexdigest()
                if attr.get("tekstur_sha256") != digest:
                    raise SystemExit(f"byggedata[{i}]: tekstur_sha256 of {navn} should be {digest}")
                # The native import expects the library copy as the
                # texture's name with ".jpg" appended.
                if navn.rsplit("/", 1)[-1] != f"{attr.get('tekstur_navn')}.jpg":
                    raise SystemExit(f"byggedata[{i}]: {navn} must be named tekstur_navn + \".jpg\"")
    if byggedata.get("total_geometrier") != antall:
        raise SystemExit(f"byggedata.json: total_geometrier should be {antall}")


def main(kilde, ut):
    with open(os.path.join(kilde, "skarvlin-pakke.json"), "rb") as f:
        manifest_bytes = f.read()
    with open(os.path.join(kilde, "byggedata.json"), "rb") as f:
        byggedata_bytes = f.read()
    bilder = {}
    for navn in sorted(os.listdir(kilde)):
        if navn.lower().endswith((".jpg", ".jpeg", ".png")):
            with open(os.path.join(kilde, navn), "rb") as f:
                bilder["tekstur/" + navn] = f.read()
    kontroller(json.loads(manifest_bytes), json.loads(byggedata_bytes), bilder)

    oppforinger = [("skarvlin-pakke.json", manifest_bytes, zipfile.ZIP_DEFLATED),
                   ("byggedata.json", byggedata_bytes, zipfile.ZIP_DEFLATED)]
    oppforinger += [(navn, data, zipfile.ZIP_STORED) for navn, data in sorted(bilder.items())]
    os.makedirs(os.path.dirname(os.path.abspath(ut)), exist_ok=True)
    midlertidig = ut + ".tmp"
    with zipfile.ZipFile(midlertidig, "w") as z:
        for navn, data, metode in oppforinger:
            info = zipfile.ZipInfo(navn, FAST_TID)
            info.compress_type = metode
            info.create_system = 0
            info.external_attr = 0
            z.writestr(info, data, compresslevel=9 if metode == zipfile.ZIP_DEFLATED else None)
    os.replace(midlertidig, ut)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
