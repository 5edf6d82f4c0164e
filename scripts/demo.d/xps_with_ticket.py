#!/usr/bin/env python3
"""Copies an XPS package and gives its fixed document sequence a job print
ticket: xps_with_ticket.py IN.xps TICKET.xml OUT.xps"""
import re
import sys
import zipfile

src, ticket, dst = sys.argv[1:4]
REL = "http://schemas.microsoft.com/xps/2005/06/printticket"
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
    seq = None
    for rel in re.findall(r"<Relationship [^>]*>", zin.read("_rels/.rels").decode("utf-8")):
        if "fixedrepresentation" in rel:
            seq = re.search(r'Target="/?([^"]+)"', rel).group(1)
    if seq is None:
        sys.exit("no fixed document sequence")
    folder, name = seq.rsplit("/", 1) if "/" in seq else ("", seq)
    rels = (folder + "/" if folder else "") + "_rels/" + name + ".rels"
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "[Content_Types].xml":
            data = data.decode("utf-8").replace(
                "</Types>",
                '<Override PartName="/Job_PT.xml" '
                'ContentType="application/vnd.ms-printing.printticket+xml"/></Types>').encode("utf-8")
        if item.filename != rels:
            zout.writestr(item.filename, data)
    zout.writestr(rels, '<?xml version="1.0" encoding="utf-8"?><Relationships '
                  'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                  '<Relationship Id="PT1" Type="' + REL + '" Target="/Job_PT.xml"/></Relationships>')
    with open(ticket, "rb") as f:
        zout.writestr("Job_PT.xml", f.read())
