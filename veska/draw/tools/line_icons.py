#!/usr/bin/env python3
"""Converts the toolkit's built-in line icons from the Lucide SVG sources into the
toolkit's own form: one string of SVG path data per icon on the 24-unit grid, pieces
joined by " | ", written as veska/draw/line_icons_data.cpp (committed; no network at build time).

    npm pack lucide-static@1.87.0 && tar xzf lucide-static-1.87.0.tgz
    veska/draw/tools/line_icons.py package/icons > veska/draw/line_icons_data.cpp

Every <path>, <line>, <polyline>, <polygon>, <circle>, <ellipse> and <rect> element
becomes path data; the icons are stroked, never filled, with a width of 2 grid units.
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

VERSION = "1.87.0"

# The member names of veska::Icon after None, in order; the Lucide name is the member
# name in lower case with hyphens for underscores.
NAMES = """Folder Folder_Open Folder_Plus File File_Plus File_Text File_Code File_Image File_Archive
File_Music File_Video_Camera Image Music Video Code Archive Hard_Drive House Search Settings X Check
Plus Minus Trash Pencil Copy Scissors Clipboard Save Download Upload Refresh_Cw Undo_2 Redo_2 Star
Heart Info Circle_Alert Triangle_Alert Bell User Users Lock Lock_Open Eye Eye_Off Menu Ellipsis
Ellipsis_Vertical Layout_Grid List Table Columns_3 Arrow_Up Arrow_Down Arrow_Left Arrow_Right
Arrow_Up_Down Chevron_Up Chevron_Down Chevron_Left Chevron_Right Chevrons_Up_Down Funnel Calendar
Clock Mail Link External_Link Maximize_2 Minimize_2 Sun Moon Palette Terminal Cpu Wifi Battery
Volume_2 Volume_X Play Pause Square Zoom_In Zoom_Out Panel_Left Panel_Right Panel_Left_Open
Grip_Vertical Move Maximize Minimize Circle Circle_Check Circle_X Square_Check Loader_Circle Bold
Italic Underline Strikethrough Highlighter Heading_1 Heading_2 Heading_3 Text_Quote List_Ordered
List_Todo Pilcrow Leaf Gauge Zap Mic Mic_Off Bluetooth Shield Moon_Star Sun_Moon Plane Circle_Dot
Sun_Dim Battery_Medium Power Skip_Back Skip_Forward Bell_Off Monitor Volume_1 Battery_Low
Battery_Full Battery_Charging Log_Out Rotate_Ccw Rotate_Cw Sliders_Horizontal Settings_2 Headphones
Speaker Mouse Keyboard Gamepad_2 Tablet Smartphone Laptop Printer Camera App_Window Cloud Cloud_Sun
Cloud_Moon Cloud_Rain Cloud_Drizzle Cloud_Snow Cloud_Fog Cloud_Lightning Wind Droplets Thermometer
Shuffle Repeat Repeat_1 List_Music Disc_3 Bookmark Book_Open Timer Rewind Fast_Forward Memory_Stick
Network Ethernet_Port Activity Arrow_Big_Up_Dash Paperclip Database Shield_Check Send Thumbs_Up
Thumbs_Down Smile Sticker Reply Captions Captions_Off Picture_In_Picture Sparkles Wand_Sparkles""".split()


def num(v):
    v = float(v)
    s = ("%.3f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def attr(e, k, d="0"):
    return float(e.get(k, d))


def rect_path(e):
    x, y, w, h = attr(e, "x"), attr(e, "y"), attr(e, "width"), attr(e, "height")
    rx = e.get("rx")
    ry = e.get("ry")
    rx = float(rx) if rx is not None else (float(ry) if ry is not None else 0.0)
    ry = float(ry) if ry is not None else rx
    rx, ry = min(rx, w / 2), min(ry, h / 2)
    if rx <= 0 or ry <= 0:
        return f"M{num(x)} {num(y)}h{num(w)}v{num(h)}h{num(-w)}Z"
    a = lambda dx, dy: f"a{num(rx)} {num(ry)} 0 0 1 {num(dx)} {num(dy)}"
    return (f"M{num(x + rx)} {num(y)}h{num(w - 2 * rx)}{a(rx, ry)}v{num(h - 2 * ry)}{a(-rx, ry)}"
            f"h{num(-(w - 2 * rx))}{a(-rx, -ry)}v{num(-(h - 2 * ry))}{a(rx, -ry)}Z")


def ellipse_path(cx, cy, rx, ry):
    return (f"M{num(cx - rx)} {num(cy)}a{num(rx)} {num(ry)} 0 1 0 {num(2 * rx)} 0"
            f"a{num(rx)} {num(ry)} 0 1 0 {num(-2 * rx)} 0Z")


def points_path(e, close):
    pts = [float(v) for v in re.split(r"[\s,]+", e.get("points", "").strip()) if v]
    pairs = list(zip(pts[0::2], pts[1::2]))
    if not pairs:
        return ""
    s = "M" + " ".join(f"{num(x)} {num(y)}" for x, y in pairs)
    return s + ("Z" if close else "")


def element_path(e):
    tag = e.tag.split("}")[-1]
    if tag == "path":
        return " ".join(e.get("d", "").split())
    if tag == "line":
        return f"M{num(attr(e, 'x1'))} {num(attr(e, 'y1'))} {num(attr(e, 'x2'))} {num(attr(e, 'y2'))}"
    if tag == "circle":
        r = attr(e, "r")
        return ellipse_path(attr(e, "cx"), attr(e, "cy"), r, r)
    if tag == "ellipse":
        return ellipse_path(attr(e, "cx"), attr(e, "cy"), attr(e, "rx"), attr(e, "ry"))
    if tag == "rect":
        return rect_path(e)
    if tag in ("polyline", "polygon"):
        return points_path(e, tag == "polygon")
    return ""


def icon_path(icons, member):
    name = member.lower().replace("_", "-")
    root = ET.parse(icons / f"{name}.svg").getroot()
    pieces = [p for p in (element_path(e) for e in root.iter()) if p]
    if not pieces:
        sys.exit(f"line_icons: {name}.svg has no shapes")
    return " | ".join(pieces)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: line_icons.py LUCIDE_ICONS_DIR")
    icons = pathlib.Path(sys.argv[1])
    out = [
        "// Generated by veska/draw/tools/line_icons.py from lucide-static " + VERSION + " (ISC licence,",
        "// veska/draw/line_icons.LICENSE): SVG path data of each built-in icon on a 24-unit grid.",
        '#include "veska/draw/line_icons.hpp"',
        "",
        "namespace veska {",
        "",
        "const std::array<std::string_view, icon_count> icon_paths = {{",
        '    "",  // None',
    ]
    for m in NAMES:
        out.append(f'    "{icon_path(icons, m)}",  // {m}')
    out += ["}};", "", "}  // namespace veska", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
