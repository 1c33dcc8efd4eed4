#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (layouts in fuzz/README.md). Run from anywhere;
the regression inputs that fuzzing found sit beside the seeds and are not touched."""
import os

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    with open(os.path.join(here, target, name), "wb") as f:
        f.write(data)


def rewrite_input(marker, replacement, page):
    assert len(marker) <= 40 and len(replacement) <= 255
    return bytes([len(marker), len(replacement)]) + marker + replacement + page


def lines_input(text, edits=b""):
    assert len(edits) <= 255
    return bytes([len(edits)]) + text + edits


pages = {
    "worked_example": (b"<!--begin counter-->", b"NEW1\r\nNEW2",
                       b"<html><body>\r\n<a href=Index.HTM>Home</a>\r\n<!--begin counter-->\r\n"
                       b"old counter\r\n</body></html>\r\n"),
    "caps_words": (b"<!--x-->", b"R", b"<a HREF=Index.HTM>\n<IMG SRC=Pic.GIF>\n"
                   b"<img SRC=Pic.GIF ALT=My.Photo>\n"),
    "region_across_lines": (b"", b"", b"<a href=Dir/\rSub/Page.HTML>Text</a>\r</BODY>"),
    "body_in_region": (b"", b"T", b"see the img section</BODY>\nMore</body>\n"),
    "marker_22_mid_line": (b"<!--counter-start-22->", b"", b"ab<!--counter-start-22->cd\n"),
    "marker_not_at_lt": (b"COUNTER", b"X\nY\n", b"<p>The COUNTER here</p></body>"),
    "marker_in_region": (b"Zz", b"", b"<a href=QZzQ>x</a>"),
    "cyrillic_nul": (b"\xd0\x9c", b"\xcf\xf0", b"<a href=\xd0\x9f\xd1\x80A\x00B>\xd0\x9c</a>\r\n"),
    "only_crs": (b"</body>", b"", b"\r\r\r"),
    "empty_page": (b"M", b"R", b""),
    "body_first": (b"", b"A", b"</body>\r\n<p>rest</p>\r\n"),
    "mixed_breaks": (b"<!--m-->", b"a\rb\nc\r\n", b"x\r\ny\rz\n\r\n<!--m-->tail"),
}
# Pieces across the edges of the 64-byte blocks that the AVX2 scan classifies at once: a region
# opened in one block and closed blocks later, "href" split by an edge, a marker starting with a
# byte the scan reacts to otherwise, and a marker completed only by the padding after the end.
filler = b"Xyy" * 22
pages.update({
    "edge_href_split": (b"<!--m-->", b"R", filler[:61] + b"<a href=A.HTM>" + filler + b"</BODY>"),
    "edge_long_region": (b"", b"R", b"<img SRC=" + b"Q" * 150 + b"</BODY>Q</body>"),
    "edge_marker_lt": (b"<!--m-->", b"", filler[:63] + b"<a href=X <!--m--> Y>"),
    "edge_marker_href": (b"href", b"R", filler[:62] + b"<A HREF=B>href"),
    "edge_marker_gt": (b">Z", b"R", filler[:63] + b"<a href=Q>Z"),
    "edge_marker_nul_end": (b"x\0\0", b"R", filler[:63] + b"x"),
})
for name, (marker, replacement, page) in pages.items():
    data = rewrite_input(marker, replacement, page)
    write("rewrite", name, data)
    write("scan_diff", name, data)

texts = {
    "empty": lines_input(b""),
    "mixed_breaks": lines_input(b"a\r\nb\rc\nd\r\re\n\nf", bytes([1, 3, 3, 0, 2, 1])),
    "no_final_break": lines_input(b"one\r\ntwo", bytes([1, 1, 3, 2])),
    "only_crs": lines_input(b"\r\r\r", bytes([0, 6, 4, 3])),
    "nul_and_high_bytes": lines_input(b"\x00\xff\r\n\xd0\x9c\r\n", bytes([5, 1, 0, 9])),
    "lone_lf_first": lines_input(b"\nx\r", bytes([1, 0, 1, 0, 3, 7])),
    "edits_with_breaks": lines_input(b"a\r\nb\r\n", bytes([0, 3, 0, 4, 3, 5, 4, 11, 5, 8])),
}
for name, data in texts.items():
    write("lines", name, data)
