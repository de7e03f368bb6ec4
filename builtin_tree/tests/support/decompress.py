#!/usr/bin/env python3
"""Writes the file argv[2], compressed in the encoding argv[1] (gzip, br or
zstd), decompressed to standard output: by Python's gzip, the brotli module
(Debian: python3-brotli) and the zstd command (Debian: zstd)."""
import gzip
import subprocess
import sys

encoding, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    data = f.read()
if encoding == "gzip":
    out = gzip.decompress(data)
elif encoding == "br":
    import brotli
    out = brotli.decompress(data)
elif encoding == "zstd":
    out = subprocess.run(["zstd", "-d", "-c", "-q"], input=data, check=True,
                         stdout=subprocess.PIPE).stdout
else:
    sys.exit("no encoding " + encoding)
sys.stdout.buffer.write(out)
