"""Reads a settings file with Python's configparser and prints one record
per key: section, key and value (quoted texts unescaped) separated by 0x1F,
records ended by 0x1E. An independent reader, configured
as the driver reads: case-sensitive keys, CR LF lines, the first of two equal
keys."""
import configparser
import sys


def unescape(v):
    if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
        v = v[1:-1]
    elif v.startswith('"'):
        v = v[1:]
    out, i = [], 0
    while i < len(v):
        c = v[i]
        if c == "\\" and i + 1 < len(v):
            n = v[i + 1]
            out.append({"n": "\n", "r": "\r", '"': '"', "'": "'", "\\": "\\"}.get(n, ""))
            i += 2
            continue
        if c != "\\":
            out.append(c)
        i += 1
    return "".join(out)


def main():
    raw = open(sys.argv[1], "rb").read()
    if not raw.startswith(b"\xef\xbb\xbf"):
        sys.exit("no byte-order mark")
    text = raw[3:].decode("utf-8")
    if "\n" in text.replace("\r\n", ""):
        sys.exit("a line not ended by CR LF")
    p = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",), comment_prefixes=(";",))
    p.optionxform = str
    p.read_string(text)
    out = []
    for s in p.sections():
        for k, v in p.items(s):
            out.append(s + "\x1f" + k + "\x1f" + unescape(v) + "\x1e")
    sys.stdout.buffer.write("".join(out).encode("utf-8"))


main()
