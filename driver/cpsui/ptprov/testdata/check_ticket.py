#!/usr/bin/env python3
"""Structural checks of a print ticket or print capabilities document.

usage: check_ticket.py FILE DEVMODE_NAMESPACE

Written apart from the code that makes the documents, on the standard
library's ElementTree only. Prints every problem found; exit status 0 when
there is none.
"""
import re
import sys
import xml.etree.ElementTree as ET

PSF = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
XSD = "http://www.w3.org/2001/XMLSchema"
PRIVATE_STARTS = ("JobQZdm", "PageQZdm", "QZ")


NCNAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_.-]*$")


def check_qname(text, ns_of, problems):
    """A QName value names a namespace by a declared prefix."""
    prefix, _, local = text.strip().rpartition(":")
    if not NCNAME.match(local) or (prefix and not NCNAME.match(prefix)):
        problems.append(f"QName value {text!r} is no QName")
    elif not prefix:
        problems.append(f"QName value {text!r} names no namespace")
    elif not ns_of(prefix):
        problems.append(f"QName value {text!r} has an undeclared prefix")


def check_parameter_def(e, tag, problems):
    """A definition's default keeps to its range, its multiple is at least 1."""
    props = {}
    for c in e:
        if tag(c) != "Property":
            continue
        values = [v for v in c if tag(v) == "Value"]
        props[c.get("name", "").split(":")[-1]] = (values[0].text or "") if values else ""
    name = e.get("name")
    data_type = props.get("DataType", "").split(":")[-1]

    def integer(key):
        try:
            return int(props[key])
        except (KeyError, ValueError):
            problems.append(f"ParameterDef {name}: {key} {props.get(key)!r} is no integer")
            return None

    if data_type == "integer" and "Multiple" in props:
        multiple = integer("Multiple")
        if multiple is not None and multiple < 1:
            problems.append(f"ParameterDef {name}: Multiple {multiple} is below 1")
    elif "Multiple" in props:
        try:
            if float(props["Multiple"]) <= 0:
                problems.append(f"ParameterDef {name}: Multiple {props['Multiple']} is not above 0")
        except ValueError:
            problems.append(f"ParameterDef {name}: Multiple {props['Multiple']!r} is no number")
    if data_type == "integer":
        lo, hi, default = integer("MinValue"), integer("MaxValue"), integer("DefaultValue")
        if None not in (lo, hi, default) and not lo <= default <= hi:
            problems.append(f"ParameterDef {name}: default {default} outside {lo}..{hi}")
    elif data_type == "string":
        most = integer("MaxLength")
        least = integer("MinLength") if "MinLength" in props else 0
        default = props.get("DefaultValue", "")
        if most is not None and least is not None and not least <= len(default) <= most:
            problems.append(f"ParameterDef {name}: default {default!r} outside {least}..{most} characters")


def main():
    path, devmode_ns = sys.argv[1], sys.argv[2]
    prefixes = {}
    root = None
    for event, item in ET.iterparse(path, events=("start-ns", "start")):
        if event == "start-ns":
            prefixes.setdefault(item[0], set()).add(item[1])
        elif root is None:
            root = item
    problems = []

    def ns_of(prefix):
        return prefixes.get(prefix, set())

    def tag(e):
        return e.tag.split("}", 1)[1] if e.tag.startswith("{" + PSF + "}") else None

    kind = tag(root)
    if kind not in ("PrintTicket", "PrintCapabilities"):
        problems.append(f"root is {root.tag}")
    parent = {c: p for p in root.iter() for c in p}
    inits = {e.get("name") for e in root if tag(e) in ("ParameterInit", "ParameterDef")}
    for e in root.iter():
        t = tag(e)
        name = e.get("name")
        if t == "Feature":
            if not name:
                problems.append("a Feature without a name")
            options = [c for c in e if tag(c) == "Option"]
            if kind == "PrintTicket" and len(options) != 1:
                problems.append(f"Feature {name} holds {len(options)} options")
            names = [c.get("name") for c in e if tag(c) == "Feature"]
            if len(names) != len(set(names)):
                problems.append(f"Feature {name} holds two sub-features of one name")
        if t == "Option" and tag(parent.get(e, root)) != "Feature":
            problems.append(f"Option {name} outside a Feature")
        if t == "ScoredProperty" and tag(parent.get(e, root)) not in ("Option", "ScoredProperty"):
            problems.append(f"ScoredProperty {name} outside an Option")
        if t == "Value" and tag(parent.get(e, root)) not in ("ScoredProperty", "ParameterInit", "Property"):
            problems.append("a Value outside a ScoredProperty, ParameterInit or Property")
        if t == "ParameterRef" and name not in inits:
            problems.append(f"ParameterRef {name} names no ParameterInit or ParameterDef under the root")
        if name and ":" in name:
            prefix, local = name.split(":", 1)
            if local.startswith(PRIVATE_STARTS) and devmode_ns not in ns_of(prefix):
                problems.append(f"private name {name} does not carry the Devmode prefix")
        elif name and name.startswith(PRIVATE_STARTS):
            problems.append(f"private name {name} carries no prefix")
        xsi_type = e.get("{" + XSI + "}type")
        if xsi_type is not None:
            prefix = xsi_type.split(":", 1)[0] if ":" in xsi_type else ""
            if XSD not in ns_of(prefix):
                problems.append(f"type {xsi_type} does not name the XML Schema namespace")
        if xsi_type is not None and xsi_type.split(":")[-1] == "QName" and tag(e) == "Value":
            check_qname(e.text or "", ns_of, problems)
        if t == "ParameterDef":
            check_parameter_def(e, tag, problems)
    names = [c.get("name") for c in root if tag(c) == "Feature"]
    for twice in sorted({n for n in names if names.count(n) > 1}):
        problems.append(f"two Features named {twice} under the root")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
