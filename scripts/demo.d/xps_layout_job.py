#!/usr/bin/env python3
"""Gives an XPS document (as Ghostscript's xpswrite writes it) a job print
ticket asking for a layout, in the private vocabulary the print-ticket
provider writes: Letter paper and output paper, portrait, and either 2-up
(LAYOUT "2up") or a booklet bound on the left (LAYOUT "booklet").

usage: xps_layout_job.py IN.xps OUT.xps LAYOUT
"""
import sys
import zipfile

PSF = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
PSK = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
QZDM = "http://schemas.orventa.com/windows/printing/printschema/Devmode"


def feature(name, option, inner="", scored=""):
    return (f'<psf:Feature name="qzdm:{name}"><psf:Option name="qzdm:{option}">{scored}</psf:Option>'
            f'{inner}</psf:Feature>')


def ticket(layout):
    sizes = {"Width": 21590, "Height": 27940, "WidthDot": 5100, "HeightDot": 6600,
             "PrintableWidthDot": 4900, "PrintableHeightDot": 6400, "MarginDot": 100}
    scored = "".join(f'<psf:ScoredProperty name="qzdm:PageQZdmPaperSize{k}">'
                     f'<psf:Value xsi:type="xsd:integer">{v}</psf:Value></psf:ScoredProperty>'
                     for k, v in sizes.items())
    scored += ('<psf:ScoredProperty name="qzdm:QZDevicePrintTicketName">'
               '<psf:Value xsi:type="xsd:QName">psk:NorthAmericaLetter</psf:Value></psf:ScoredProperty>')
    body = (feature("PageQZdmPaperSize", "NorthAmericaLetter", scored=scored)
            + feature("PageQZdmOutputPaperSize", "UsePaperSize")
            + feature("PageQZdmPaperOrientation", "Portrait"))
    if layout == "2up":
        body += feature("PageQZdmNin1", "ON", feature("PageQZdmNin1Type", "2in1")
                        + feature("PageQZdmNin1OrderType", "LeftToRight")
                        + feature("PageQZdmNin1Border", "ON", feature("PageQZdmNin1BorderType", "Line")))
    elif layout == "booklet":
        body += feature("PageQZdmDuplexType", "Booklet", feature("PageQZdmBookletBindingType", "Left")
                        + feature("PageQZdmBookletBorder", "ON"))
    else:
        sys.exit(f"unknown layout {layout}")
    return (f'<?xml version="1.0" encoding="UTF-8"?><psf:PrintTicket xmlns:psf="{PSF}" xmlns:psk="{PSK}" '
            f'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            f'xmlns:qzdm="{QZDM}" version="1">{body}</psf:PrintTicket>')


def main():
    src, dst, layout = sys.argv[1:4]
    rels = ('<?xml version="1.0" encoding="utf-8"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="PT" '
            'Type="http://schemas.microsoft.com/xps/2005/06/printticket" Target="/Job_PT.xml"/></Relationships>')
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for name in zin.namelist():
            data = zin.read(name)
            if name == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/Job_PT.xml" '
                                    b'ContentType="application/vnd.ms-printing.printticket+xml"/></Types>')
            zout.writestr(name, data)
        zout.writestr("Job_PT.xml", ticket(layout))
        zout.writestr("_rels/FixedDocumentSequence.fdseq.rels", rels)


main()
