#!/usr/bin/env python3
"""Writes the test documents that are easier to spell out than to draw: a form with every
kind of field, pages of marks and links with odd destinations, and pages whose boxes and
turns differ. Usage: make_documents.py FOLDER (writes forms.pdf, marks.pdf, geometry.pdf)."""
import sys


class Doc:
    def __init__(self):
        self.objs = []

    def add(self, body=None):
        self.objs.append(body.encode("latin-1") if isinstance(body, str) else body)
        return len(self.objs)

    def set(self, num, body):
        self.objs[num - 1] = body.encode("latin-1") if isinstance(body, str) else body

    def stream(self, head, data):
        data = data.encode("latin-1") if isinstance(data, str) else data
        return self.add(f"<< {head} /Length {len(data)} >>\nstream\n".encode("latin-1") + data + b"\nendstream")

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objs, 1):
            offsets.append(len(out))
            out += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
        xref = len(out)
        out += f"xref\n0 {len(self.objs) + 1}\n0000000000 65535 f \n".encode()
        for o in offsets:
            out += f"{o:010d} 00000 n \n".encode()
        out += f"trailer\n<< /Size {len(self.objs) + 1} /Root {root} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
        with open(path, "wb") as f:
            f.write(out)


def text_page(doc, font, words, x=20, y=20):
    return doc.stream("", f"BT /F1 14 Tf {x} {y} Td ({words}) Tj ET")


def forms(path):
    d = Doc()
    catalog, pages, page, font = d.add(), d.add(), d.add(), d.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    on = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 0 12 12 re f")
    off = d.stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "")
    content = text_page(d, font, "Form page")
    widget = "/Type /Annot /Subtype /Widget /F 4 /P 3 0 R /DA (/Helv 10 Tf 0 g)"
    fields = [
        d.add(f"<< {widget} /FT /Tx /T (name) /TU (Your name) /V (Ada) /MaxLen 20 /Rect [20 350 220 370] >>"),
        d.add(f"<< {widget} /FT /Tx /Ff 4096 /T (notes) /V (one\\r\\ntwo\\tthree) /Rect [20 300 220 340] >>"),
        d.add(f"<< {widget} /FT /Tx /Ff 8192 /T (secret) /Rect [20 270 220 290] >>"),
        d.add(f"<< {widget} /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [20 240 32 252]"
              f" /AP << /N << /Yes {on} 0 R /Off {off} 0 R >> >> >>"),
        d.add(f"<< {widget} /FT /Btn /Ff 65536 /T (go) /Rect [60 240 120 256] >>"),
        d.add(f"<< {widget} /FT /Ch /Ff 2097152 /T (pick) /Opt [(one) (two) (three) (four)] /V [(two)] /I [1]"
              f" /Rect [20 150 120 230] >>"),
        d.add(f"<< {widget} /FT /Ch /Ff 131072 /T (size) /Opt [(S) (M) (L)] /Rect [140 210 200 230] >>"),
        d.add(f"<< {widget} /FT /Tx /Ff 1 /T (fixed) /V (locked) /Rect [20 110 220 130] >>"),
    ]
    radio = d.add()
    kids = [
        d.add(f"<< {widget} /Parent {radio} 0 R /AS /a /Rect [20 80 32 92] /AP << /N << /a {on} 0 R /Off {off} 0 R >> >> >>"),
        d.add(f"<< {widget} /Parent {radio} 0 R /AS /Off /Rect [40 80 52 92] /AP << /N << /b {on} 0 R /Off {off} 0 R >> >> >>"),
    ]
    d.set(radio, f"<< /FT /Btn /Ff 49152 /T (mode) /V /a /Kids [{kids[0]} 0 R {kids[1]} 0 R] >>")
    annots = " ".join(f"{n} 0 R" for n in fields + kids)
    d.set(page, f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 400 400] /Contents {content} 0 R"
                f" /Resources << /Font << /F1 {font} 0 R >> >> /Annots [{annots}] >>")
    d.set(pages, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    all_fields = " ".join(f"{n} 0 R" for n in fields + [radio])
    d.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R /AcroForm << /Fields [{all_fields}]"
                   f" /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv {font} 0 R >> >> >> >>")
    d.write(path, catalog)


def marks(path):
    d = Doc()
    catalog, pages, p0, p1, font = d.add(), d.add(), d.add(), d.add(), d.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    c0 = text_page(d, font, "Marks page")
    c1 = text_page(d, font, "Links page")
    link = "/Type /Annot /Subtype /Link /Border [0 0 0]"
    a0 = [
        d.add(f"<< {link} /Rect [10 250 60 270] /A << /S /URI /URI (https://example.org/a\\tb) >> >>"),
        d.add(f"<< {link} /Rect [70 250 120 270] /Dest [{p1} 0 R /XYZ 0 150 0] >>"),
        d.add("<< /Type /Annot /Subtype /Highlight /Rect [10 200 100 215] /QuadPoints [10 215 100 215 10 200 100 200]"
              " /C [1 1 0] /Contents (high) >>"),
        d.add("<< /Type /Annot /Subtype /Text /NM (#x) /Rect [150 150 170 170] /Contents (hash named) >>"),
        d.add("<< /Type /Annot /Subtype /Text /NM (n1) /T (Ann) /Rect [200 150 220 170] /C [0 0 1]"
              " /Contents (first\\tline) >>"),
    ]
    a1 = [
        d.add(f"<< {link} /Rect [10 250 60 270] /Dest (nowhere) >>"),
        d.add(f"<< {link} /Rect [10 200 60 220] /Dest [{font} 0 R /XYZ 0 100 0] >>"),
        d.add(f"<< {link} /Rect [10 150 60 170] /Dest (there) >>"),
        d.add(f"<< {link} /Rect [10 100 60 120] /A << /S /URI /URI (https://example.org/b) >> >>"),
    ]
    for page, content, annots in ((p0, c0, a0), (p1, c1, a1)):
        refs = " ".join(f"{n} 0 R" for n in annots)
        d.set(page, f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 300 300] /Contents {content} 0 R"
                    f" /Resources << /Font << /F1 {font} 0 R >> >> /Annots [{refs}] >>")
    d.set(pages, f"<< /Type /Pages /Kids [{p0} 0 R {p1} 0 R] /Count 2 >>")
    outline = d.add()
    e1 = d.add(f"<< /Title (To there) /Parent {outline} 0 R /Dest (there) >>")
    e2 = d.add(f"<< /Title (To nowhere) /Parent {outline} 0 R /Dest (nowhere) >>")
    d.set(e1, f"<< /Title (To there) /Parent {outline} 0 R /Dest (there) /Next {e2} 0 R >>")
    d.set(e2, f"<< /Title (To nowhere) /Parent {outline} 0 R /Dest (nowhere) /Prev {e1} 0 R >>")
    d.set(outline, f"<< /Type /Outlines /First {e1} 0 R /Last {e2} 0 R /Count 2 >>")
    dests = d.add(f"<< /there [{p1} 0 R /XYZ 0 120 0] >>")
    d.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R /Outlines {outline} 0 R /Dests {dests} 0 R >>")
    d.write(path, catalog)


def geometry(path):
    """Page 0 plain, page 1 with its boxes away from the origin, page 2 turned by itself and
    page 3 turned by the page-tree node it hangs from."""
    d = Doc()
    catalog, pages, inner, font = d.add(), d.add(), d.add(), d.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    specs = [
        (pages, "/MediaBox [0 0 300 200]"),
        (pages, "/MediaBox [0 0 500 400] /CropBox [100 50 400 250]"),
        (pages, "/MediaBox [0 0 300 200] /Rotate 90"),
        (inner, "/MediaBox [0 0 300 200]"),
    ]
    # Each page has a text field and a link on the same spot, 10 points in from the crop
    # box's lower left corner.
    refs, fields = [], []
    for parent, boxes in specs:
        x, y = (110, 70) if "CropBox" in boxes else (10, 20)
        page = d.add()
        content = text_page(d, font, f"Geometry {len(refs)}", 110, 80)
        field = d.add(f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (spot{len(refs)}) /P {page} 0 R"
                      f" /Rect [{x} {y} {x + 50} {y + 10}] >>")
        link = d.add(f"<< /Type /Annot /Subtype /Link /Rect [{x} {y} {x + 50} {y + 10}]"
                     f" /A << /S /URI /URI (spot) >> >>")
        d.set(page, f"<< /Type /Page /Parent {parent} 0 R {boxes} /Contents {content} 0 R"
                    f" /Resources << /Font << /F1 {font} 0 R >> >> /Annots [{field} 0 R {link} 0 R] >>")
        refs.append(page)
        fields.append(field)
    d.set(inner, f"<< /Type /Pages /Parent {pages} 0 R /Rotate 270 /Kids [{refs[3]} 0 R] /Count 1 >>")
    d.set(pages, f"<< /Type /Pages /Kids [{refs[0]} 0 R {refs[1]} 0 R {refs[2]} 0 R {inner} 0 R] /Count 4 >>")
    all_fields = " ".join(f"{n} 0 R" for n in fields)
    d.set(catalog, f"<< /Type /Catalog /Pages {pages} 0 R /AcroForm << /Fields [{all_fields}] >> >>")
    d.write(path, catalog)


if __name__ == "__main__":
    folder = sys.argv[1]
    forms(f"{folder}/forms.pdf")
    marks(f"{folder}/marks.pdf")
    geometry(f"{folder}/geometry.pdf")
