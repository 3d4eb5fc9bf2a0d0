#!/usr/bin/env python3
"""Writes a .tar.gz from a JSON list of entries, including ones no honest tool makes.

Usage: make_tar.py OUT.tar.gz SPEC.json
Each entry: {"name": ..., "type": "file"|"dir"|"symlink"|"hardlink"|"fifo", "data": text,
             "target": link target, "mode": int}
"""
import io
import json
import sys
import tarfile

TYPES = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
         "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE}


def main():
    out, spec = sys.argv[1], json.load(open(sys.argv[2]))
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for e in spec:
            info = tarfile.TarInfo(e["name"])
            info.type = TYPES[e.get("type", "file")]
            info.mode = e.get("mode", 0o755 if info.type == tarfile.DIRTYPE else 0o644)
            info.linkname = e.get("target", "")
            data = e.get("data", "").encode()
            if info.type == tarfile.REGTYPE:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
            else:
                tar.addfile(info)


if __name__ == "__main__":
    main()
