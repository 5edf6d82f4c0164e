#!/usr/bin/env python3
"""Turns the keyword table (keyword_maps.txt) into the constant keyword maps.

Each map is an array of rows {ticket name, value, model-data key}. A feature
(header) row carries the value 0x80000000; its options are the rows that
follow it up to the next header row or the row that closes the section (all
three columns empty).

Table syntax, one item a line ('#' starts a comment):
  map NAME                 starts the map NAME (and its first section)
  section                  closes the current section and starts another
  feature NAME "KEY"       a header row, followed by its option lines
  and NAME "KEY"           (right after a feature line) another header row
                           that carries the same option lines: each feature
                           gets its own copy of the rows
  "OPTION" VALUE ["KEY"]   an option row
  alias "OTHER"            the option row above is also found under OTHER
                           by name lookups (the row itself is not repeated)
  copy FEATURE "PREFIX"    the option rows of an earlier FEATURE of the same
                           map, each key prefixed with PREFIX
  range "FMT" FIRST LAST "KEYFMT"
                           option rows FMT % i, value i, key KEYFMT % i

usage: gen_keyword_maps.py keyword_maps.txt out.cpp out.h
"""
import re
import sys

HEADER = 0x80000000
TOKEN = re.compile(r'"([^"]*)"|(\S+)')


def fail(path, ln, msg):
    sys.stderr.write(f"{path}:{ln}: {msg}\n")
    sys.exit(1)


def tokens(line):
    return [q if q is not None or w is None else w for q, w in
            ((m.group(1), m.group(2)) for m in TOKEN.finditer(line))]


def parse(path):
    maps = []          # [(name, [section rows...])]
    group = []         # feature header rows waiting for their options
    options = []       # option rows of the current group
    aliases = []       # (map, feature, option, alias)

    def flush():
        if not maps:
            return
        rows = maps[-1][1][-1]
        for feature in group:
            rows.append(feature)
            rows.extend(options)
            for opt, alias in pending_alias:
                aliases.append((maps[-1][0], feature[0], opt, alias))
        group.clear()
        options.clear()
        pending_alias.clear()

    pending_alias = []
    with open(path) as f:
        for ln, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].rstrip()  # names and keys hold no '#'
            if not line.strip():
                continue
            t = tokens(line)
            word = t[0]
            first_quoted = line.lstrip().startswith('"')
            if not first_quoted and word == "map":
                flush()
                maps.append((t[1], [[]]))
            elif not first_quoted and word == "section":
                flush()
                if not maps:
                    fail(path, ln, "section before map")
                maps[-1][1].append([])
            elif not first_quoted and word in ("feature", "and"):
                if len(t) != 3:
                    fail(path, ln, f'expected: {word} NAME "KEY"')
                if word == "feature":
                    flush()
                elif not group or options:
                    fail(path, ln, "'and' must follow a feature line")
                if not maps:
                    fail(path, ln, "feature before map")
                group.append((t[1], HEADER, t[2]))
            elif not first_quoted and word == "alias":
                if not options or len(t) != 2:
                    fail(path, ln, "alias needs an option line above it")
                pending_alias.append((options[-1][0], t[1]))
            elif not first_quoted and word == "copy":
                if len(t) != 3 or not group:
                    fail(path, ln, 'expected: copy FEATURE "PREFIX" after a feature')
                rows = [r for sec in maps[-1][1] for r in sec]
                idx = next((i for i, r in enumerate(rows) if r[1] == HEADER and r[0] == t[1]), None)
                if idx is None:
                    fail(path, ln, f"no earlier feature {t[1]}")
                for r in rows[idx + 1:]:
                    if r[1] == HEADER:
                        break
                    options.append((r[0], r[1], t[2] + r[2]))
            elif not first_quoted and word == "range":
                if len(t) != 5 or not group:
                    fail(path, ln, 'expected: range "FMT" FIRST LAST "KEYFMT" after a feature')
                for i in range(int(t[2]), int(t[3]) + 1):
                    options.append((t[1] % i, i, t[4] % i))
            elif first_quoted:
                if not group:
                    fail(path, ln, "option line before any feature")
                if len(t) not in (2, 3):
                    fail(path, ln, 'expected: "OPTION" VALUE ["KEY"]')
                value = int(t[1], 0)
                if value == HEADER or not -2**31 <= value < 2**31:
                    fail(path, ln, "option value out of range")
                options.append((t[0], value, t[2] if len(t) == 3 else ""))
            else:
                fail(path, ln, f"unknown line: {line.strip()}")
    flush()
    return maps, aliases


def c_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    path, out_cpp, out_h = sys.argv[1:]
    maps, aliases = parse(path)
    cpp = ["// Generated by gen_keyword_maps.py from keyword_maps.txt. Do not edit.",
           '#include "keyword_map.h"', "", "namespace zemra::ptprov {", ""]
    h = ["// Generated by gen_keyword_maps.py from keyword_maps.txt. Do not edit.",
         "#pragma once", "", "#include <cstddef>", "", "namespace zemra::ptprov {", ""]
    for name, sections in maps:
        rows = []
        starts = []
        for sec in sections:
            starts.append(len(rows))
            rows.extend(sec)
            rows.append(("", 0, ""))  # closing row
        cpp.append(f"const KeywordMapRow {name}[{len(rows)}] = {{")
        for n, v, k in rows:
            val = "kKeywordHeader" if v == HEADER else str(v)
            cpp.append(f"    {{{c_str(n)}, {val}, {c_str(k)}}},")
        cpp.append("};")
        cpp.append("")
        headers = sum(1 for sec in sections for r in sec if r[1] == HEADER)
        total = sum(len(sec) for sec in sections)
        h.append(f"// {name}: {total} rows in {len(sections)} section(s), {headers} header rows.")
        h.append(f"inline constexpr std::size_t k{name}Size = {len(rows)};")
        h.append(f"inline constexpr std::size_t k{name}Rows = {total};")
        h.append(f"inline constexpr std::size_t k{name}Headers = {headers};")
        for i, (s, sec) in enumerate(zip(starts, sections)):
            h.append(f"inline constexpr std::size_t k{name}Section{i + 1} = {s};")
            h.append(f"inline constexpr std::size_t k{name}Section{i + 1}Limit = {len(sec) + 1};")
        h.append("")
    cpp.append(f"const KeywordAlias kKeywordAliases[{max(len(aliases), 1)}] = {{")
    for m, feat, opt, alias in aliases:
        cpp.append(f"    {{{c_str(m)}, {c_str(feat)}, {c_str(opt)}, {c_str(alias)}}},")
    if not aliases:
        cpp.append('    {"", "", "", ""},')
    cpp.append("};")
    cpp.append(f"const std::size_t kKeywordAliasCount = {len(aliases)};")
    cpp += ["", "}  // namespace zemra::ptprov", ""]
    h += ["}  // namespace zemra::ptprov", ""]
    with open(out_cpp, "w") as f:
        f.write("\n".join(cpp))
    with open(out_h, "w") as f:
        f.write("\n".join(h))


if __name__ == "__main__":
    main()
