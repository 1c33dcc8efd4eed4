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

# One line of a journal each, as a run writes them (src/journal/Records.h), and lines that are
# no record: the decoder refuses those, and must refuse them without a fault.
journal_lines = {
    "header": b"quillbrook-journal 1",
    "root": b"root /srv/my%20site",
    "command_empty": b"command %",
    "command": b"command quillbrook-cli%20replace%20--with%20f.html%20.",
    "started": b"started 1767225600",
    "temps": b"temps 0a1b2c3d",
    "temps_upper_case": b"temps 0A1B2C3D",
    "temps_short": b"temps 0a1b",
    "finished_before_1970": b"finished -1",
    "replace": b"replace /s/a.htm 3 2049 131 120 1700000000 999999999",
    "replace_high_identity": b"replace /s/a.htm 0 -1 -9223372036854775808 0 -86400 0",
    "replace_largest": b"replace /%25 9223372036854775807 9223372036854775807 "
                       b"-9223372036854775807 9223372036854775807 9223372036854775807 999999999",
    "create": b"create /s/new%20file 1 2 0 0 0",
    "backup_free": b"backup /s/a.htm~ 0 -",
    "backup_over": b"backup /s/a.htm~ 1 7",
    "remove": b"remove /s/x%25y 2 4095 0 4294967295",
    "rename": b"rename /s/A%20B.HTM /s/a%20b.htm",
    "relink": b"relink /s/l Target.HTM %",
    "escapes_every_kind": b"rename /%00%0A%0D%20%25%7F%80%FF%c3%a9 /%e2%82%ac",
    "bad_escape": b"rename /a%2 /b",
    "bad_hex": b"rename /a%G0 /b",
    "raw_newline": b"rename /a\n/b /c",
    "double_space": b"rename  /a /b",
    "unknown_kind": b"move /a /b",
    "too_few_fields": b"replace /a 1 2 3 4 5",
    "dev_too_large": b"create /a 9223372036854775808 2 3 4 5",
    "nanoseconds_too_large": b"replace /a 1 2 3 4 5 1000000000",
    "mode_too_large": b"remove /a 1 4096 0 0",
    "negative_uid": b"remove /a 1 420 -1 0",
    "plus_sign": b"started +5",
    "empty": b"",
}
os.makedirs(os.path.join(here, "journal"), exist_ok=True)
for name, data in journal_lines.items():
    write("journal", name, data)
