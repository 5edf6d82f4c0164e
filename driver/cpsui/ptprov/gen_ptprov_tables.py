#!/usr/bin/env python3
"""Turns the provider's table sources (tables/*.txt) into constant C++ tables.

Each source holds one family of tables; its header says its syntax. Every
count the tables must have is checked here, so a source that loses or gains
a row fails the build instead of shipping a short table.

usage: gen_ptprov_tables.py TABLES_DIR out.cpp out.h
"""
import os
import re
import sys

TOKEN = re.compile(r'"([^"]*)"|(\S+)')
OEMDEV_SIZE = 7544

# Counts the tables must have.
CATALOGUE_NAMES = 395
PARAMETER_DEFS = 104
OPTION_PROPERTY_ROWS = 1033
AVAILABILITY_ROWS = 1441
AVAILABILITY_SECTIONS = 21  # two sections share the key "Dlg_ColorAdjust"
KIND_ROWS = 79
SECTION_ROWS = 284
OVERRIDE_ROWS = 20
DEVICE_OPTION_ROWS = 77
GROUPS = 7
# Features of each handler group, in load order (the tables close with an
# empty row, not counted here).
GROUP_FEATURES = [("paper", 75), ("layout", 35), ("finishing", 24), ("cover", 25), ("stamp", 103),
                  ("quality", 97), ("other", 4)]

FEATURES_WITH_PARAMETERS = {"PageQZdmWatermarkTextFontColor"}

TAG_KEY = 0x80000001
TAG_VALUE = 0x80000002


class SourceError(Exception):
    pass


def tokens(line):
    return [q if q is not None else w for q, w in ((m.group(1), m.group(2)) for m in TOKEN.finditer(line))]


def strip_comment(raw):
    """The line without its comment: '#' outside quotes starts one."""
    quoted = False
    for i, ch in enumerate(raw):
        if ch == '"':
            quoted = not quoted
        elif ch == "#" and not quoted:
            return raw[:i].rstrip()
    return raw.rstrip()


def source_lines(path):
    with open(path, encoding="utf-8") as f:
        for ln, raw in enumerate(f, 1):
            line = strip_comment(raw)
            if line.strip():
                yield ln, line, tokens(line)


def check(cond, path, ln, msg):
    if not cond:
        raise SourceError(f"{path}:{ln}: {msg}")


def parse_int(text, path, ln):
    try:
        return int(text, 0)
    except ValueError:
        raise SourceError(f"{path}:{ln}: not a number: {text}")


def read_catalogue(path):
    groups = []  # [(number, names, fields, [rows])]
    for ln, line, t in source_lines(path):
        if t[0] == "group":
            check(len(t) == 4, path, ln, "group NUMBER NAMES FIELDS")
            groups.append((parse_int(t[1], path, ln), parse_int(t[2], path, ln), parse_int(t[3], path, ln), [], ln))
            continue
        check(groups, path, ln, "row before the first group")
        check(len(t) == 6, path, ln, "NAME CATEGORY OFFSET BYTES N \"FIELD\"")
        name, category, offset, size, n, field = t
        category = parse_int(category, path, ln)
        check(category in (1, 3), path, ln, "category must be 1 or 3")
        if category == 1:
            offset, size = parse_int(offset, path, ln), parse_int(size, path, ln)
            check(0 < size and offset + size <= OEMDEV_SIZE - 4, path, ln,
                  "the field lies outside the settings record")
        else:
            check(offset == "-" and size == "-", path, ln, "a computed name has no field")
            offset = size = None
        groups[-1][3].append((name, category, offset, size, parse_int(n, path, ln), field))
    check(len(groups) == GROUPS, path, 0, f"{len(groups)} groups, {GROUPS} expected")
    seen = set()
    for number, names, fields, rows, ln in groups:
        check(len(rows) == names, path, ln, f"group {number}: {len(rows)} names, {names} expected")
        nfields = sum(1 for r in rows if r[1] == 1)
        check(nfields == fields, path, ln, f"group {number}: {nfields} fields, {fields} expected")
        for r in rows:
            check(r[0] not in seen, path, ln, f"{r[0]} listed twice")
            seen.add(r[0])
    check(len(seen) == CATALOGUE_NAMES, path, 0, f"{len(seen)} names, {CATALOGUE_NAMES} expected")
    return groups


def read_parameter_defs(path, groups):
    where = {}
    for gi, g in enumerate(groups):
        for r in g[3]:
            where[r[0]] = (gi, r[4])
    per_group = [[] for _ in groups]
    count = 0
    for ln, line, t in source_lines(path):
        check(len(t) == 8, path, ln, "NAME KIND and six quoted texts")
        name, kind = t[0], parse_int(t[1], path, ln)
        check(name in where, path, ln, f"{name} is not in the catalogue")
        check(kind < 0, path, ln, f"{name}: kind {kind} is not a parameter kind")
        # The watermark colour is a feature with options whose custom colour
        # components are integer parameters; every other row is a parameter
        # of the catalogue's kind.
        check(where[name][1] == kind or name in FEATURES_WITH_PARAMETERS, path, ln,
              f"{name}: kind {kind}, the catalogue says {where[name][1]}")
        per_group[where[name][0]].append((name, t[2], "", t[3], t[4], t[5], t[6], t[7], "", ""))
        count += 1
    check(count == PARAMETER_DEFS, path, 0, f"{count} definitions, {PARAMETER_DEFS} expected")
    return per_group


def dots(x):
    return int(x * 600 / 2540)


def read_option_properties(path):
    rows = []
    feature = None  # (row index, declared options)
    option = None
    counts = {}

    def close_option():
        nonlocal option
        if option is not None:
            idx, declared, ln = option
            got = counts.pop(idx)
            check(got == declared, path, ln, f"option declares {declared} properties, has {got}")
            option = None

    def close_feature():
        nonlocal feature
        close_option()
        if feature is not None:
            idx, declared, ln = feature
            got = counts.pop(idx)
            check(got == declared, path, ln, f"feature declares {declared} options, has {got}")
            feature = None

    for ln, line, t in source_lines(path):
        word = t[0]
        if word == "feature":
            close_feature()
            check(len(t) == 3, path, ln, "feature NAME OPTIONS")
            rows.append((t[1], "", parse_int(t[2], path, ln)))
            feature = (len(rows) - 1, rows[-1][2], ln)
            counts[feature[0]] = 0
        elif word == "paper":
            close_option()
            check(feature is not None, path, ln, "paper outside a feature")
            name, width, height = t[1], parse_int(t[2], path, ln), parse_int(t[3], path, ln)
            margin, width_text = 100, str(width)
            rest = t[4:]
            while rest:
                check(len(rest) >= 2, path, ln, "margin M or width-text TEXT")
                if rest[0] == "margin":
                    margin = parse_int(rest[1], path, ln)
                elif rest[0] == "width-text":
                    width_text = rest[1]
                else:
                    check(False, path, ln, f"unknown paper item {rest[0]}")
                rest = rest[2:]
            wd, hd = dots(float(width_text)), dots(height)
            rows.append(("", name, 7))
            rows += [("Width", width_text, -1), ("Height", str(height), -1), ("WidthDot", str(wd), -1),
                     ("HeightDot", str(hd), -1), ("MarginDot", str(margin), -1),
                     ("PrintableWidthDot", str(wd - 2 * margin), -1),
                     ("PrintableHeightDot", str(hd - 2 * margin), -1)]
            counts[feature[0]] += 1
        elif word == "option":
            close_option()
            check(feature is not None and len(t) == 3, path, ln, "option NAME PROPERTIES inside a feature")
            rows.append(("", t[1], parse_int(t[2], path, ln)))
            option = (len(rows) - 1, rows[-1][2], ln)
            counts[option[0]] = 0
            counts[feature[0]] += 1
        else:
            check(option is not None and len(t) == 2, path, ln, "PROPERTY VALUE inside an option")
            rows.append((t[0], t[1], -1))
            counts[option[0]] += 1
    close_feature()
    check(len(rows) == OPTION_PROPERTY_ROWS, path, 0, f"{len(rows)} rows, {OPTION_PROPERTY_ROWS} expected")
    return rows


def expand_list(text, n, path, ln):
    if text == "all":
        return set(range(1, n + 1))
    if text == "none":
        return set()
    out = set()
    for part in text.split(","):
        m = re.fullmatch(r"(\d+)(?:-(\d+))?", part)
        check(m, path, ln, f"bad feature list {text}")
        a = int(m.group(1))
        b = int(m.group(2) or a)
        check(1 <= a <= b <= n, path, ln, f"feature numbers {part} outside 1-{n}")
        out.update(range(a, b + 1))
    return out


def read_availability(path):
    sections = []  # (key, [features], [(value, text, ln)])
    for ln, line, t in source_lines(path):
        if t[0] == "setting":
            check(len(t) == 2, path, ln, "setting KEY")
            sections.append((t[1], [], [], ln))
        elif t[0] == "feature":
            check(sections and len(t) == 2 and not sections[-1][2], path, ln, "feature NAME before the values")
            sections[-1][1].append(t[1])
        elif t[0] == "value":
            check(sections and len(t) == 3, path, ln, "value VALUE LIST")
            sections[-1][2].append((t[1], t[2], ln))
        else:
            check(False, path, ln, f"unknown line {t[0]}")
    rows = []
    for key, features, values, ln in sections:
        check(features and values, path, ln, f"section {key} lacks features or values")
        rows.append((key, TAG_KEY))
        for value, text, vln in values:
            rows.append((value, TAG_VALUE))
            on = expand_list(text, len(features), path, vln)
            rows += [(f, 1 if i + 1 in on else 0) for i, f in enumerate(features)]
    check(len(sections) == AVAILABILITY_SECTIONS, path, 0,
          f"{len(sections)} sections, {AVAILABILITY_SECTIONS} expected")
    check(len(rows) == AVAILABILITY_ROWS, path, 0, f"{len(rows)} rows, {AVAILABILITY_ROWS} expected")
    return rows


def read_model_tables(path):
    kinds, sections, overrides, device = [], [], [], []
    for ln, line, t in source_lines(path):
        if t[0] == "kind":
            kind = parse_int(t[1], path, ln)
            check(0 <= kind <= 10, path, ln, "kinds run from 0 to 10")
            kinds += [(name, kind) for name in t[2:]]
        elif t[0] == "section":
            sections += [(name, t[1]) for name in t[2:]]
        elif t[0] == "override":
            check(len(t) == 3, path, ln, "override NAME MODELKEY")
            overrides.append((t[1], t[2]))
        elif t[0] == "device-option":
            device += t[1:]
        else:
            check(False, path, ln, f"unknown line {t[0]}")
    kinds.append(("", 10))
    check(len(kinds) == KIND_ROWS, path, 0, f"{len(kinds)} kind rows, {KIND_ROWS} expected")
    check(len(sections) == SECTION_ROWS, path, 0, f"{len(sections)} section rows, {SECTION_ROWS} expected")
    check(len(overrides) == OVERRIDE_ROWS, path, 0, f"{len(overrides)} overrides, {OVERRIDE_ROWS} expected")
    check(len(device) == DEVICE_OPTION_ROWS, path, 0,
          f"{len(device)} device-option names, {DEVICE_OPTION_ROWS} expected")
    return kinds, sections, overrides, device


def read_feature_groups(path, catalogue):
    known = {row[0] for _, _, _, rows, _ in catalogue for row in rows}
    groups = []
    for ln, line, t in source_lines(path):
        if t[0] == "group":
            check(len(t) == 3, path, ln, "group NAME COUNT")
            groups.append((t[1], parse_int(t[2], path, ln), [], ln))
            continue
        check(groups and 1 <= len(t) <= 2, path, ln, "NAME [PARENT] inside a group")
        check(t[0] in known, path, ln, f"{t[0]} is not in the catalogue")
        groups[-1][2].append((t[0], t[1] if len(t) == 2 else ""))
    check([(g[0], g[1]) for g in groups] == GROUP_FEATURES, path, 0, "the groups and their counts differ")
    for name, count, rows, ln in groups:
        check(len(rows) == count, path, ln, f"group {name}: {len(rows)} features, {count} expected")
        names = {r[0] for r in rows}
        for child, parent in rows:
            check(not parent or parent in names, path, ln, f"{child}: parent {parent} is not in group {name}")
    return [(name, rows) for name, _, rows, _ in groups]


def c_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit(groups, params, props, avail, model_tables, tree, out_cpp, out_h):
    kinds, sections, overrides, device = model_tables
    h = ["// Generated by gen_ptprov_tables.py from tables/*.txt; do not edit.", "#pragma once", "#include <cstddef>", "",
         "namespace zemra::ptprov {", ""]
    h.append(f"inline constexpr std::size_t kCatalogueGroupCount = {len(groups)};")
    h.append(f"inline constexpr std::size_t kCatalogueNameCount = {CATALOGUE_NAMES};")
    h.append(f"inline constexpr std::size_t kParameterDefCount = {PARAMETER_DEFS};")
    h.append(f"inline constexpr std::size_t kOptionPropertyTableSize = {len(props)};")
    h.append(f"inline constexpr std::size_t kFeatureAvailabilityTableSize = {len(avail)};")
    h.append(f"inline constexpr std::size_t kFeatureKindTableSize = {len(kinds)};")
    h.append(f"inline constexpr std::size_t kFeatureSectionTableSize = {len(sections)};")
    h.append(f"inline constexpr std::size_t kModelKeyOverrideTableSize = {len(overrides)};")
    h.append(f"inline constexpr std::size_t kDeviceOptionFeatureTableSize = {len(device)};")
    h.append(f"inline constexpr std::size_t kFeatureGroupTableCount = {len(tree)};")
    h += ["", "}  // namespace zemra::ptprov", ""]

    c = ["// Generated by gen_ptprov_tables.py from tables/*.txt; do not edit.", '#include "feature_catalogue.h"', "",
         "namespace zemra::ptprov {", "namespace {", ""]
    group_entries = []
    for gi, (number, names, fields, rows, _) in enumerate(groups):
        c.append(f"const SettingsFieldRow kFields{number}[] = {{")
        for name, category, offset, size, n, field in rows:
            if category == 1:
                c.append(f"    {{{c_str(name)}, {size}, {offset}}},")
        c.append("};")
        c.append(f"const FeatureTypeRow kTypes{number}[] = {{")
        for name, category, offset, size, n, field in rows:
            c.append(f"    {{{c_str(name)}, {category}, {n}}},")
        c.append("};")
        plist = params[gi]
        if plist:
            c.append(f"const ParameterDefRow kParams{number}[] = {{")
            for row in plist:
                c.append("    {" + ", ".join(c_str(x) for x in row) + "},")
            c.append("};")
            pref, pcount = f"kParams{number}", len(plist)
        else:
            pref, pcount = "nullptr", 0
        group_entries.append(f"    {{{number}, kFields{number}, {fields}, kTypes{number}, {names}, {pref}, {pcount}}},")
    c += ["", "}  // namespace", ""]
    c.append("const CatalogueGroup kCatalogueGroups[kCatalogueGroupCount] = {")
    c += group_entries
    c.append("};")
    c.append("")
    c.append("const OptionPropertyRow OptionPropertyTable[kOptionPropertyTableSize] = {")
    c += [f"    {{{c_str(a)}, {c_str(b)}, {n}}}," for a, b, n in props]
    c.append("};")
    c.append("const FeatureAvailabilityRow FeatureAvailabilityTable[kFeatureAvailabilityTableSize] = {")
    c += [f"    {{{c_str(a)}, 0x{tag:X}u}}," for a, tag in avail]
    c.append("};")
    c.append("const FeatureKindRow FeatureKindTable[kFeatureKindTableSize] = {")
    c += [f"    {{{c_str(a)}, {k}}}," for a, k in kinds]
    c.append("};")
    c.append("const FeatureSectionRow FeatureSectionTable[kFeatureSectionTableSize] = {")
    c += [f"    {{{c_str(a)}, {c_str(s)}}}," for a, s in sections]
    c.append("};")
    c.append("const ModelKeyOverrideRow ModelKeyOverrideTable[kModelKeyOverrideTableSize] = {")
    c += [f"    {{{c_str(a)}, {c_str(k)}}}," for a, k in overrides]
    c.append("};")
    c.append("const char* const DeviceOptionFeatureTable[kDeviceOptionFeatureTableSize] = {")
    c += [f"    {c_str(a)}," for a in device]
    c.append("};")
    for name, rows in tree:
        c.append(f"static const FeatureGroupRow kGroupTree_{name}[] = {{")
        c += [f"    {{{c_str(a)}, {c_str(p)}}}," for a, p in rows]
        c.append("    {nullptr, nullptr},")
        c.append("};")
    c.append("const FeatureGroupTable FeatureGroupTables[kFeatureGroupTableCount] = {")
    c += [f"    {{{c_str(name)}, kGroupTree_{name}, {len(rows) + 1}}}," for name, rows in tree]
    c.append("};")
    c += ["", "}  // namespace zemra::ptprov", ""]
    for path, text in ((out_cpp, c), (out_h, h)):
        tmp = path + ".tmp"
        with open(tmp, "w") as f:
            f.write("\n".join(text))
        os.replace(tmp, path)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    d = sys.argv[1]
    try:
        groups = read_catalogue(os.path.join(d, "feature_catalogue.txt"))
        params = read_parameter_defs(os.path.join(d, "parameter_defs.txt"), groups)
        props = read_option_properties(os.path.join(d, "option_properties.txt"))
        avail = read_availability(os.path.join(d, "feature_availability.txt"))
        model_tables = read_model_tables(os.path.join(d, "model_feature_tables.txt"))
        tree = read_feature_groups(os.path.join(d, "feature_groups.txt"), groups)
    except SourceError as e:
        sys.stderr.write(f"{e}\n")
        return 1
    emit(groups, params, props, avail, model_tables, tree, sys.argv[2], sys.argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
