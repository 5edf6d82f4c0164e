#!/usr/bin/env python3
"""Checks a print ticket against the print capabilities it was made beside.

usage: check_contract.py CAPABILITIES TICKET
       check_contract.py --options CAPABILITIES

Every feature of the ticket in a namespace other than the framework's and
the keywords' must be declared by the capabilities under the same name
(compared by namespace URI), nested in the same features, with the option
the ticket chooses among the declared ones; every such ParameterInit must
have a ParameterDef, its value of the definition's type and within its range,
multiple and length. Written apart from the code that makes the documents,
on the standard library's ElementTree only. Prints every problem found; exit
status 0 when there is none. With --options, prints every option the
capabilities declare for a feature of the Devmode namespace, one a line:
the names of the features it nests in and its own, joined with "/", a
blank and the option's local name, followed by " parameters" when the
option takes its values from parameters.
"""
import sys
import xml.etree.ElementTree as ET

PSF = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
PSK = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
XSI = "{http://www.w3.org/2001/XMLSchema-instance}type"


def load(path):
    """The root, the parents, and a function resolving an element's name
    attribute to (namespace URI, local name) by the declarations in scope."""
    own = {}  # the declarations each element makes
    pending = []
    root = None
    for event, item in ET.iterparse(path, events=("start-ns", "start")):
        if event == "start-ns":
            pending.append(item)
        else:
            root = root if root is not None else item
            own[item] = dict(pending)
            pending = []
    parent = {c: p for p in root.iter() for c in p}

    def resolve(e, attr="name"):
        prefix, _, local = (e.get(attr) or "").rpartition(":")
        a = e
        while a is not None:
            if prefix in own.get(a, {}):
                return (own[a][prefix], local)
            a = parent.get(a)
        return (None, local)

    return root, parent, resolve


def private(name):
    return name[0] not in (PSF, PSK)


DEVMODE = "http://schemas.orventa.com/windows/printing/printschema/Devmode"


def list_options(path):
    root, parent, resolve = load(path)
    for e in root.iter("{%s}Feature" % PSF):
        chain = [resolve(e)]
        p = parent.get(e)
        while p is not None and p.tag == "{%s}Feature" % PSF:
            chain.append(resolve(p))
            p = parent.get(p)
        if any(ns != DEVMODE for ns, _ in chain):
            continue
        path = "/".join(local for _, local in reversed(chain))
        for o in e:
            if o.tag == "{%s}Option" % PSF and resolve(o)[0] == DEVMODE:
                refs = any(r.tag == "{%s}ParameterRef" % PSF for r in o.iter())
                print(path, resolve(o)[1], *(["parameters"] if refs else []))
    return 0


def main():
    if sys.argv[1] == "--options":
        return list_options(sys.argv[2])
    caps, caps_parent, caps_name = load(sys.argv[1])
    ticket, ticket_parent, ticket_name = load(sys.argv[2])
    problems = []

    def features(root, parent, resolve):
        out = {}
        for e in root.iter("{%s}Feature" % PSF):
            chain = []
            p = parent.get(e)
            while p is not None and p.tag == "{%s}Feature" % PSF:
                chain.append(resolve(p))
                p = parent.get(p)
            options = [resolve(o) for o in e if o.tag == "{%s}Option" % PSF]
            out.setdefault(resolve(e), []).append((tuple(reversed(chain)), options))
        return out

    declared = features(caps, caps_parent, caps_name)
    for name, uses in features(ticket, ticket_parent, ticket_name).items():
        if not private(name):
            continue
        if name not in declared:
            problems.append(f"Feature {name[1]} is not declared")
            continue
        for chain, options in uses:
            shapes = [c for c, _ in declared[name]]
            if chain not in shapes:
                problems.append(f"Feature {name[1]} nests in {[c[1] for c in chain]}, "
                                f"declared in {[c[1] for c in shapes[0]]}")
            offered = {o for _, opts in declared[name] for o in opts}
            for o in options:
                if o not in offered:
                    problems.append(f"Feature {name[1]} chooses {o[1]}, which is not declared")

    defs = {}
    for d in caps.iter("{%s}ParameterDef" % PSF):
        props = {}
        for p in d:
            values = [v for v in p if v.tag == "{%s}Value" % PSF]
            if values:
                props[p.get("name", "").split(":")[-1]] = values[0].text or ""
        defs[caps_name(d)] = props
    for init in ticket.iter("{%s}ParameterInit" % PSF):
        name = ticket_name(init)
        if not private(name):
            continue
        d = defs.get(name)
        if d is None:
            problems.append(f"ParameterInit {name[1]} is not declared")
            continue
        values = [v for v in init if v.tag == "{%s}Value" % PSF]
        text = (values[0].text or "") if values else ""
        kind = (values[0].get(XSI) or "").split(":")[-1] if values else ""
        want = d.get("DataType", "").split(":")[-1]
        if kind != want:
            problems.append(f"ParameterInit {name[1]} is {kind}, declared {want}")
        elif want == "integer":
            try:
                v = int(text)
                lo, hi = int(d["MinValue"]), int(d["MaxValue"])
                multiple = int(d.get("Multiple", "1"))
            except (KeyError, ValueError):
                problems.append(f"ParameterInit {name[1]}: {text!r} or its definition is no integer")
                continue
            if not lo <= v <= hi or (v - lo) % multiple:
                problems.append(f"ParameterInit {name[1]}: {v} outside {lo}..{hi} in steps of {multiple}")
        elif want == "string":
            most = int(d.get("MaxLength", "-1"))
            if most >= 0 and len(text) > most:
                problems.append(f"ParameterInit {name[1]}: {len(text)} characters, at most {most}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
