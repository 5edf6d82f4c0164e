#!/usr/bin/env python3
"""Turns the OEMDEV field list (oemdev_fields.txt) into a C++ header.

The header holds, for the PostScript layout (OEMDEV_PS, 7544 bytes) and the
fax layout (OEMDEV_FAX, 7640 bytes): the byte-packed struct with its nested
groups, a static_assert on the offset and width of every field, and the table
of every field with its settings-file key (array fields expanded per index).

usage: gen_oemdev.py oemdev_fields.txt out.h
"""
import os
import re
import sys

TYPES = {
    # name: (C type, width)
    "uint8": ("BYTE", 1, "U8"),
    "int8": ("INT8", 1, "I8"),
    "uint16": ("WORD", 2, "U16"),
    "int16": ("INT16", 2, "I16"),
    "int32": ("INT32", 4, "I32"),
    "uint32": ("DWORD", 4, "U32"),
}
LAYOUTS = [("OEMDEV_PS", "ps", 7544), ("OEMDEV_FAX", "fax", 7640)]


def fail(path, line, msg):
    sys.stderr.write(f"{path}:{line}: {msg}\n")
    sys.exit(1)


def parse_type(path, ln, t):
    if t in TYPES:
        c, w, e = TYPES[t]
        return c, w, e, None
    m = re.fullmatch(r"text(8|16)\[(\d+)\]", t)
    if not m:
        fail(path, ln, f"unknown type '{t}'")
    n = int(m.group(2))
    if m.group(1) == "8":
        return "CHAR", n, "Text8", n
    return "WCHAR", 2 * n, "Text16", n


def read_rows(path):
    rows = []
    with open(path) as f:
        for ln, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) < 3:
                fail(path, ln, "expected: offset type name [flags]")
            off = int(parts[0])
            ctype, width, enum, chars = parse_type(path, ln, parts[1])
            comps = []
            for c in parts[2].split("."):
                m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)(?:\[(\d+)\])?", c)
                if not m:
                    fail(path, ln, f"bad name '{parts[2]}'")
                comps.append((m.group(1), int(m.group(2)) if m.group(2) else None))
            flags = parts[3:]
            keyed = "-" not in flags
            kits = [k for k in flags if k in ("ps", "fax")] or ["ps", "fax"]
            rows.append(dict(ln=ln, off=off, ctype=ctype, width=width, enum=enum, chars=chars,
                             comps=comps, keyed=keyed, kits=kits, name=parts[2]))
    return rows


class Node:
    def __init__(self, name, count):
        self.name = name
        self.count = count      # array count or None
        self.children = {}      # name -> Node (groups) or row (leaves)
        self.row = None


def build_tree(path, rows):
    root = Node("", None)
    for r in rows:
        node = root
        for i, (name, count) in enumerate(r["comps"]):
            last = i == len(r["comps"]) - 1
            child = node.children.get(name)
            if child is None:
                child = Node(name, count)
                node.children[name] = child
            elif child.count != count or (last and child.row is not None) or (not last and child.row):
                fail(path, r["ln"], f"'{r['name']}' clashes with an earlier row")
            if last:
                child.row = r
            node = child
    return root


def extent(node):
    """(first offset, end offset) of one element of the node."""
    if node.row is not None:
        return node.row["off"], node.row["off"] + node.row["width"]
    lo, hi = None, None
    for c in node.children.values():
        a, b = extent(c)
        b = a + (b - a) * (c.count or 1)
        lo = a if lo is None else min(lo, a)
        hi = b if hi is None else max(hi, b)
    return lo, hi


def main():
    src, out = sys.argv[1], sys.argv[2]
    rows = read_rows(src)
    structs = []          # C text of the nested group types, in order
    known = {}            # signature -> type name
    text = []
    w = text.append
    w("// Generated from oemdev_fields.txt by gen_oemdev.py. Do not edit.")
    w("#pragma once\n")
    w("#include <cstddef>")
    w("#include <utility>\n")
    w('#include "plat/types.h"\n')
    w("namespace oemdev {")
    w("enum class FieldType { U8, I8, U16, I16, I32, U32, Text8, Text16 };")
    w("// One field of the record: its settings-file key (null when it has none),")
    w("// offset, width in bytes, type and, for texts, the capacity in characters.")
    w("struct Field {")
    w("  const char* key;")
    w("  WORD offset;")
    w("  WORD width;")
    w("  FieldType type;")
    w("  WORD chars;")
    w("};")
    w("}  // namespace oemdev\n")
    w("#pragma pack(push, 1)")

    def emit_group(node, prefix, base, size=None):
        lo, hi = extent(node)
        if size is not None:
            lo, hi = base, base + size
        members = []
        items = []
        for c in node.children.values():
            a, b = extent(c)
            items.append((a, b, c))
        items.sort(key=lambda x: x[0])
        pos = lo
        for a, b, c in items:
            if a < pos:
                fail(src, (c.row or {}).get("ln", 0), f"'{prefix}{c.name}' overlaps the field before it")
            if a > pos:
                members.append(f"BYTE reserved_{pos}[{a - pos}];")
            dims = f"[{c.count}]" if c.count else ""
            if c.row is not None:
                r = c.row
                if r["chars"] is not None:
                    members.append(f"{r['ctype']} {c.name}{dims}[{r['chars']}];")
                else:
                    members.append(f"{r['ctype']} {c.name}{dims};")
            else:
                tname = emit_group(c, prefix + c.name + "_", a)
                members.append(f"{tname} {c.name}{dims};")
            pos = a + (b - a) * (c.count or 1)
        if pos > hi:
            fail(src, 0, f"fields run past the end of '{prefix or 'record'}'")
        if pos < hi:
            members.append(f"BYTE reserved_{pos}[{hi - pos}];")
        if size is not None:
            return members
        # Groups of the same shape share one type.
        sig = (hi - lo, tuple(m.replace(f"reserved_", "r_") for m in rel_members(members, lo)))
        if sig in known:
            return known[sig]
        tname = "OemDev_" + prefix.rstrip("_")
        known[sig] = tname
        body = "\n".join("  " + m for m in rel_members(members, lo))
        structs.append(f"struct {tname} {{\n{body}\n}};\nstatic_assert(sizeof({tname}) == {hi - lo});")
        return tname

    def rel_members(members, lo):
        # Reserved member names carry the offset within their own group.
        res = []
        for m in members:
            mm = re.match(r"BYTE reserved_(\d+)\[(\d+)\];", m)
            if mm:
                res.append(f"BYTE reserved_{int(mm.group(1)) - lo}[{mm.group(2)}];")
            else:
                res.append(m)
        return res

    bodies = []
    tables = []
    for sname, kit, size in LAYOUTS:
        krows = [r for r in rows if kit in r["kits"]]
        tree = build_tree(src, krows)
        members = emit_group(tree, "", 0, size)
        bodies.append(f"struct {sname} {{\n" + "\n".join("  " + m for m in members) + f"\n}};\nstatic_assert(sizeof({sname}) == {size});")

        # Expanded field list: every element of every array.
        fields = []

        def walk(node, path, off, stride_path):
            for c in node.children.values():
                a, b = extent(c)
                stride = (b - a)
                for i in range(c.count or 1):
                    name = c.name + (f"[{i}]" if c.count else "")
                    p = path + ("." if path else "") + name
                    if c.row is not None:
                        fields.append((p, c.row["off"] + off + i * stride, c.row))
                    else:
                        walk(c, p, off + i * stride, None)

        walk(tree, "", 0, None)
        fields.sort(key=lambda f: f[1])
        asserts = []
        entries = []
        for p, o, r in fields:
            asserts.append(f"static_assert(offsetof({sname}, {p}) == {o} && "
                           f"sizeof(std::declval<{sname}&>().{p}) == {r['width']});")
            key = f'"{p}"' if r["keyed"] else "nullptr"
            entries.append(f"    {{{key}, {o}, {r['width']}, FieldType::{r['enum']}, {r['chars'] or 0}}},")
        tables.append((sname, asserts, entries))

    text.extend(structs)
    text.extend(bodies)
    w("#pragma pack(pop)\n")
    for sname, asserts, entries in tables:
        text.extend(asserts)
        w("")
    w("namespace oemdev {")
    for sname, asserts, entries in tables:
        w(f"// Every field of {sname} in record order, array fields once per index.")
        w(f"inline constexpr Field k{sname.split('_')[1].capitalize()}Fields[] = {{")
        text.extend(entries)
        w("};")
    w("}  // namespace oemdev")
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(text) + "\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
