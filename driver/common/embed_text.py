"""Writes a text file as a C++ raw string literal, for data built in as a default."""
import os
import sys

src, out = sys.argv[1], sys.argv[2]
with open(src, encoding="utf-8") as f:
    text = f.read()
if ")ZEMRATEXT\"" in text:
    sys.exit(f"{src}: the text holds the literal's closing delimiter")
tmp = out + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    f.write('R"ZEMRATEXT(' + text + ')ZEMRATEXT"\n')
os.replace(tmp, out)
