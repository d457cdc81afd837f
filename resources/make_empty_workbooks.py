#!/usr/bin/env python3
"""Writes the empty-workbook templates: six compound files, one per file-format generation, each
holding a "Workbook" stream of BIFF8 records and the summary property sets, packed into the zip
archive "EmptyFiles_zip", and the C++ source that compiles the archive into the program.

Everything is written record by record from the tables below; the output depends only on this
file (fixed times, fixed zip dates), so every build produces the same bytes.

    make_empty_workbooks.py <archive.zip> <source.cpp>
"""

import datetime
import struct
import sys
import zipfile

# --- records ------------------------------------------------------------------------------------


def rec(rid, data=b""):
    assert len(data) <= 8224, hex(rid)
    return struct.pack("<HH", rid, len(data)) + data


def u16(*values):
    return struct.pack("<%dH" % len(values), *values)


def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


def f64(value):
    return struct.pack("<d", value)


def short_string(text, wide):
    """A string with an 8-bit character count and its option byte."""
    return struct.pack("<BB", len(text), 1 if wide else 0) + encode(text, wide)


def string16(text, wide):
    """A string with a 16-bit character count and its option byte."""
    return struct.pack("<HB", len(text), 1 if wide else 0) + encode(text, wide)


def encode(text, wide):
    return text.encode("utf-16-le") if wide else text.encode("latin-1")


def frt(rid):
    """The 12-byte head of a future record: its id again, then zeros."""
    return u16(rid, 0) + bytes(8)


BOF = 0x0809
EOF_ID = 0x000A
INDEX = 0x020B
DEFCOLWIDTH = 0x0055
BOUNDSHEET = 0x0085

BUILD_2003 = 0x1CFE
YEAR = 0x07CD
HISTORY_FLAGS = 0x000040C1


def bof(kind, build, last_saved):
    # The lowest version byte stays 6; the byte after it says which generation saved last.
    return rec(BOF, u16(0x0600, kind, build, YEAR) + u32(HISTORY_FLAGS) + bytes([0x06, last_saved, 0, 0]))


def write_access():
    name = string16("Author", False)
    return rec(0x005C, name + b" " * (112 - len(name)))


EURO_FORMATS = [
    (5, '#,##0\\ "€";\\-#,##0\\ "€"'),
    (6, '#,##0\\ "€";[Red]\\-#,##0\\ "€"'),
    (7, '#,##0.00\\ "€";\\-#,##0.00\\ "€"'),
    (8, '#,##0.00\\ "€";[Red]\\-#,##0.00\\ "€"'),
    (42, '_-* #,##0\\ "€"_-;\\-* #,##0\\ "€"_-;_-* "-"\\ "€"_-;_-@_-'),
    (41, '_-* #,##0\\ _€_-;\\-* #,##0\\ _€_-;_-* "-"\\ _€_-;_-@_-'),
    (44, '_-* #,##0.00\\ "€"_-;\\-* #,##0.00\\ "€"_-;_-* "-"??\\ "€"_-;_-@_-'),
    (43, '_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* "-"??\\ _€_-;_-@_-'),
]


def formats():
    return b"".join(rec(0x041E, u16(index) + string16(text, True)) for index, text in sorted(EURO_FORMATS))


def font(name, height=200, bold=False, italic=False, colour=0x7FFF, family=0):
    return rec(0x0031, u16(height, 0x0002 if italic else 0, colour, 700 if bold else 400, 0)
               + bytes([0, family, 0, 0]) + short_string(name, True))


STYLE_PARENT_NONE = 0xFFF
PATTERN_COLOURS = 64 | (65 << 7)


def xf(font_index, format_index, style, parent, attributes, has_ext=False):
    flags = 0x0001 | (0x0004 if style else 0) | (parent << 4)
    # General horizontal and bottom vertical alignment, no rotation, indent or borders; bit 25 of
    # the border dword tells that an XFEXT record extends the XF.
    return rec(0x00E0, u16(font_index, format_index, flags) + bytes([0x20, 0, 0, attributes])
               + u32(0, 0x02000000 if has_ext else 0) + u16(PATTERN_COLOURS))


def built_in_style(xf_index, style_id):
    return rec(0x0293, u16(0x8000 | xf_index) + bytes([style_id, 0xFF]))


def named_style(xf_index, name):
    """A style the first generation did not know, stored by name; its STYLEEXT says which
    built-in style it is."""
    return rec(0x0293, u16(xf_index) + string16(name, False))


def globals_head(build, last_saved):
    return b"".join([
        bof(0x0005, build, last_saved),
        rec(0x00E1, u16(1200)),        # INTERFACEHDR
        rec(0x00C1, u16(0)),           # MMS
        rec(0x00E2),                   # INTERFACEEND
        write_access(),
        rec(0x0042, u16(1200)),        # CODEPAGE
        rec(0x0161, u16(0)),           # DSF
        rec(0x01C0),                   # EXCEL9FILE
        rec(0x013D, u16(1)),           # TABID
        rec(0x009C, u16(14)),          # FNGROUPCOUNT
        rec(0x0019, u16(0)),           # WINDOWPROTECT
        rec(0x0012, u16(0)),           # PROTECT
        rec(0x0013, u16(0)),           # PASSWORD
        rec(0x01AF, u16(0)),           # PROT4REV
        rec(0x01BC, u16(0)),           # PROT4REVPASS
        rec(0x003D, u16(480, 135, 19980, 12660, 0x0038, 0, 0, 1, 600)),  # WINDOW1
        rec(0x0040, u16(0)),           # BACKUP
        rec(0x008D, u16(0)),           # HIDEOBJ
        rec(0x0022, u16(0)),           # DATEMODE
        rec(0x000E, u16(1)),           # PRECISION
        rec(0x01B7, u16(0)),           # REFRESHALL
        rec(0x00DA, u16(0)),           # BOOKBOOL
    ])


def boundsheet(offset):
    return rec(BOUNDSHEET, u32(offset) + bytes([0, 0]) + short_string("Sheet1", False))


def globals_v2003(sheet_offset):
    fonts = b"".join(font("Arial") for _ in range(4))
    xfs = [xf(0, 0, True, STYLE_PARENT_NONE, 0x00)]
    xfs += [xf(1, 0, True, STYLE_PARENT_NONE, 0xF4)] * 2
    xfs += [xf(2, 0, True, STYLE_PARENT_NONE, 0xF4)] * 2
    xfs += [xf(0, 0, True, STYLE_PARENT_NONE, 0xF4)] * 10
    xfs += [xf(0, 0, False, 0, 0x00)]
    xfs += [xf(1, fmt, True, STYLE_PARENT_NONE, 0xF8) for fmt in (43, 41, 44, 42, 9)]
    styles = [built_in_style(x, s) for x, s in ((16, 3), (17, 6), (18, 4), (19, 7), (0, 0), (20, 5))]
    return b"".join([
        globals_head(BUILD_2003, 0x01), fonts, formats(), b"".join(xfs), b"".join(styles),
        rec(0x0160, u16(0)),                      # USESELFS
        boundsheet(sheet_offset),
        rec(0x008C, u16(34, 34)),                 # COUNTRY
        rec(0x01C1, u16(0x01C1, 0) + u32(92512)),  # RECALCID
        rec(0x00FC, u32(0, 0)),                   # SST
        rec(0x00FF, u16(8)),                      # EXTSST
        rec(EOF_ID),
    ])


# The built-in styles of the later generations: id, name, category, font (BIFF8 index).
LATER_STYLES = [
    (3, "Comma", 5, 0), (6, "Comma [0]", 5, 0), (4, "Currency", 5, 0), (7, "Currency [0]", 5, 0),
    (0, "Normal", 1, 0), (5, "Percent", 5, 0),
    (10, "Note", 2, 0), (11, "Warning Text", 2, 17), (15, "Title", 3, 5), (16, "Heading 1", 3, 6),
    (17, "Heading 2", 3, 7), (18, "Heading 3", 3, 8), (19, "Heading 4", 3, 8),
    (20, "Input", 2, 12), (21, "Output", 2, 13), (22, "Calculation", 2, 14),
    (23, "Check Cell", 2, 15), (24, "Linked Cell", 2, 16), (25, "Total", 3, 19),
    (26, "Good", 1, 9), (27, "Bad", 1, 10), (28, "Neutral", 1, 11),
] + [
    (29 + 4 * accent + shade, name, 4, 20 if shade in (0, 3) else 21)
    for accent in range(6)
    for shade, name in enumerate(
        ["Accent%d" % (accent + 1)]
        + ["%d%% - Accent%d" % (pct, accent + 1) for pct in (20, 40, 60)])
] + [(53, "Explanatory Text", 2, 18)]

# Fonts 5 and up of the later generations (index 4 is never used): height, bold, italic, colour.
LATER_FONTS = [
    (360, True, False, 0x38), (300, True, False, 0x38), (260, True, False, 0x38),
    (220, True, False, 0x38), (220, False, False, 0x11), (220, False, False, 0x14),
    (220, False, False, 0x3C), (220, False, False, 0x3E), (220, True, False, 0x3F),
    (220, True, False, 0x34), (220, True, False, 0x09), (220, False, False, 0x34),
    (220, False, False, 0x0A), (220, False, True, 0x17), (220, True, False, 0x08),
    (220, False, False, 0x09), (220, False, False, 0x08),
]


def later_xfs():
    """62 XFs: the 21 of the first generation, then one style XF per further built-in style."""
    xfs = [(0, 0, True, STYLE_PARENT_NONE, 0x00)]
    xfs += [(1, 0, True, STYLE_PARENT_NONE, 0xF4)] * 2
    xfs += [(2, 0, True, STYLE_PARENT_NONE, 0xF4)] * 2
    xfs += [(0, 0, True, STYLE_PARENT_NONE, 0xF4)] * 10
    xfs += [(0, 0, False, 0, 0x00)]
    xfs += [(1, fmt, True, STYLE_PARENT_NONE, 0xF8) for fmt in (43, 41, 44, 42, 9)]
    for _, _, _, font_index in LATER_STYLES[6:]:
        xfs.append((font_index, 0, True, STYLE_PARENT_NONE, 0xF4))
    assert len(xfs) == 62
    return xfs


MS_CRC_TABLE = []
for i in range(256):
    v = i << 24
    for _ in range(8):
        v = ((v << 1) ^ 0xAF) if v & 0x80000000 else (v << 1)
        v &= 0xFFFFFFFF
    MS_CRC_TABLE.append(v & 0xFFFF)


def xf_checksum(xf_records):
    crc = 0
    for record in xf_records:
        for b in record[4:]:
            crc = ((crc << 8) & 0xFFFFFFFF) ^ MS_CRC_TABLE[(crc >> 24) ^ b]
    return crc


def style_xf_index(position):
    """The XF of the style at `position` of LATER_STYLES."""
    return (16, 17, 18, 19, 0, 20)[position] if position < 6 else 21 + position - 6


def globals_later(sheet_offset, build, last_saved):
    fonts = [font("Calibri", 220, family=2) for _ in range(4)]
    fonts += [font("Calibri", h, b, it, c, 2) for h, b, it, c in LATER_FONTS]
    assert len(fonts) == 21
    xf_records = [xf(*x, has_ext=not x[2]) for x in later_xfs()]  # the bit marks cell XFs only
    # Every XF takes its font from the theme's minor font.
    xf_ext = [rec(0x087D, frt(0x087D) + u16(0, i, 0, 1) + u16(14, 5) + bytes([2]))
              # style XFs first, then cell XFs, each in index order
              for i in sorted(range(len(xf_records)), key=lambda i: not later_xfs()[i][2])]
    styles = []
    for position, (style_id, name, category, _) in enumerate(LATER_STYLES):
        if style_id <= 7:
            styles.append(built_in_style(style_xf_index(position), style_id))
        else:
            styles.append(named_style(style_xf_index(position), name))
        styles.append(rec(0x0892, frt(0x0892) + bytes([0x01, category, style_id, 0xFF])
                          + u16(len(name)) + name.encode("utf-16-le") + u16(0, 0)))
    assert len(styles) == 94
    table_style, pivot_style = "TableStyleMedium2", "PivotStyleLight16"
    return b"".join([
        globals_head(build, last_saved), b"".join(fonts), formats(), b"".join(xf_records),
        rec(0x087C, frt(0x087C) + u16(0, len(xf_records)) + u32(xf_checksum(xf_records))),
        b"".join(xf_ext), b"".join(styles),
        rec(0x088E, frt(0x088E) + u32(144) + u16(len(table_style), len(pivot_style))
            + table_style.encode("utf-16-le") + pivot_style.encode("utf-16-le")),  # TABLESTYLES
        rec(0x0160, u16(0)),                                   # USESELFS
        boundsheet(sheet_offset),
        rec(0x089A, frt(0x089A) + u32(0, 0, 1)),               # MTRSETTINGS (thread count 1)
        rec(0x08A3, frt(0x08A3) + u32(0)),                     # FORCEFULLCALCULATION
        rec(0x008C, u16(1, 34)),                               # COUNTRY
        rec(0x01C1, u16(0x01C1, 0) + u32(152511)),             # RECALCID
        rec(0x00FC, u32(0, 0)),                                # SST
        rec(0x00FF, u16(8)),                                   # EXTSST
        rec(0x0863, frt(0x0863) + u32(22, 0) + bytes([0, 2])),  # BOOKEXT
        rec(0x0896, frt(0x0896) + u32(124226)),                # THEME: the built-in theme
        rec(0x089B, frt(0x089B) + u32(0)),                     # COMPRESSPICTURES
        rec(0x088C, frt(0x088C) + u32(0)),                     # COMPAT12
        rec(EOF_ID),
    ])


def sheet_v2003(defcolwidth_position, build, last_saved):
    return [
        bof(0x0010, build, last_saved),
        rec(INDEX, u32(0, 0, 0, defcolwidth_position)),
        rec(0x000D, u16(1)),          # CALCMODE
        rec(0x000C, u16(100)),        # CALCCOUNT
        rec(0x000F, u16(1)),          # REFMODE
        rec(0x0011, u16(0)),          # ITERATION
        rec(0x0010, f64(0.001)),      # DELTA
        rec(0x005F, u16(1)),          # SAVERECALC
        rec(0x002A, u16(0)),          # PRINTHEADERS
        rec(0x002B, u16(0)),          # PRINTGRIDLINES
        rec(0x0082, u16(1)),          # GRIDSET
        rec(0x0080, u16(0, 0, 0, 0)),  # GUTS
        rec(0x0225, u16(0, 255)),     # DEFAULTROWHEIGHT
        rec(0x0081, u16(0x04C1)),     # WSBOOL
        rec(0x0014),                  # HEADER
        rec(0x0015),                  # FOOTER
        rec(0x0083, u16(0)),          # HCENTER
        rec(0x0084, u16(0)),          # VCENTER
        rec(0x00A1, u16(0, 255, 1, 1, 1, 0x0004, 0, 0) + f64(0.0) + f64(0.0) + u16(0)),  # SETUP
        rec(DEFCOLWIDTH, u16(10)),
        rec(0x0200, u32(0, 0) + u16(0, 0, 0)),                # DIMENSIONS
        rec(0x023E, u16(0x06B6, 0, 0, 64, 0, 0, 0) + u32(0)),  # WINDOW2
        rec(0x001D, bytes([3]) + u16(0, 0, 0, 1, 0, 0) + bytes([0, 0])),  # SELECTION
        rec(0x00EF, bytes([0x00, 0x00, 0x37, 0x00, 0x00, 0x00])),  # PHONETICINFO
        rec(EOF_ID),
    ]


def sheet_later(defcolwidth_position, build, last_saved, with_pls):
    records = sheet_v2003(defcolwidth_position, build, last_saved)
    at = records.index(rec(0x0084, u16(0))) + 1
    margins = [rec(0x0026, f64(0.7)), rec(0x0027, f64(0.7)), rec(0x0028, f64(0.75)),
               rec(0x0029, f64(0.75))]
    if with_pls:
        margins.append(rec(0x004D, u16(0)))  # PLS: no printer settings stored
    records[at:at] = margins
    setup = records.index(next(r for r in records if r[:2] == u16(0x00A1)))
    records[setup] = rec(0x00A1, u16(9, 100, 1, 1, 1, 0x0004, 0, 0) + f64(0.3) + f64(0.3) + u16(0))
    records.insert(setup + 1, rec(0x089C, frt(0x089C) + bytes(16) + u16(0x000C, 0, 0, 0, 0)))
    window2 = records.index(next(r for r in records if r[:2] == u16(0x023E)))
    records.insert(window2 + 1, rec(0x088B, frt(0x088B) + u16(100, 0x0002)))  # PLV
    records.insert(-1, rec(0x0867, frt(0x0867) + u16(2) + bytes([1]) + u32(0xFFFFFFFF, 0x00004400)))
    return records


def workbook_stream(make_globals, make_sheet):
    """Records of the globals and the one sheet, with the sheet's offset and the DEFCOLWIDTH
    position filled in (both sizes are fixed, so one trial pass finds them)."""
    sheet_offset = len(make_globals(0))
    trial = make_sheet(0)
    defcol = sheet_offset + sum(len(r) for r in trial[:next(
        i for i, r in enumerate(trial) if r[:2] == u16(DEFCOLWIDTH))])
    return make_globals(sheet_offset) + b"".join(make_sheet(defcol))


# --- property sets ------------------------------------------------------------------------------

SUMMARY_FMTID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
DOC_SUMMARY_FMTID = bytes.fromhex("02d5cdd59c2e1b10939708002b2cf9ae")
VT_I2, VT_I4, VT_BOOL, VT_VARIANT, VT_LPSTR, VT_FILETIME, VT_VECTOR = 2, 3, 11, 12, 30, 64, 0x1000


def pad4(b):
    return b + bytes(-len(b) % 4)


def lpstr(text):
    """An 8-bit string; its size counts the NULs that fill it to a multiple of 4 bytes, so that
    readers agree on where the next value starts whether or not they skip padding."""
    raw = pad4(text.encode("cp1252") + b"\0") if text else b""
    return u32(len(raw)) + raw


def filetime(seconds_into_the_day):
    """A time of 2004-05-16 (UTC) as 100-nanosecond ticks since 1601-01-01."""
    days = (datetime.date(2004, 5, 16) - datetime.date(1601, 1, 1)).days
    return struct.pack("<Q", (days * 86400 + seconds_into_the_day) * 10000000)


def property_set(fmtid, props, size):
    body = b""
    table = b""
    head = 8 + 8 * len(props)
    for pid, value in props:
        table += u32(pid, head + len(body))
        body += pad4(value)
    section = u32(head + len(body), len(props)) + table + body
    stream = u16(0xFFFE, 0) + u32(0x00020006) + bytes(16) + u32(1) + fmtid + u32(48) + section
    assert len(stream) <= size
    return stream + bytes(size - len(stream))


def summary(size):
    return property_set(SUMMARY_FMTID, [
        (1, u32(VT_I2) + u16(1252)),
        (18, u32(VT_LPSTR) + lpstr("Quorvex")),
        (12, u32(VT_FILETIME) + filetime(18 * 3600 + 44 * 60 + 46)),
        (13, u32(VT_FILETIME) + filetime(18 * 3600 + 45 * 60 + 50)),
        (19, u32(VT_I4, 0)),
    ], size)


def document_summary(size, parts):
    props = [
        (1, u32(VT_I2) + u16(1252)),
        (15, u32(VT_LPSTR) + lpstr("")),
        (23, u32(VT_I4, 593645)),
        (11, u32(VT_BOOL, 0)),
        (16, u32(VT_BOOL, 0)),
        (19, u32(VT_BOOL, 0)),
        (22, u32(VT_BOOL, 0)),
    ]
    if parts:
        props.insert(3, (13, u32(VT_VECTOR | VT_LPSTR, 1) + lpstr("Sheet1")))
        props.insert(3, (12, u32(VT_VECTOR | VT_VARIANT, 2) + u32(VT_LPSTR) + lpstr("Hojas de cálculo")
                         + u32(VT_I4, 1)))
    return property_set(DOC_SUMMARY_FMTID, props, size)


def comp_obj(size):
    """A class description that names no product: the user type and the clipboard format."""
    def ansi(text):
        raw = text.encode("ascii") + b"\0"
        return u32(len(raw)) + raw
    data = (u32(0xFFFE0001, 0x00000A03) + bytes(20) + ansi("Spreadsheet Workbook") + ansi("Biff8")
            + u32(0) + u32(0x71B239F4) + u32(0, 0, 0))
    assert len(data) <= size
    return data + bytes(size - len(data))


# --- compound file --------------------------------------------------------------------------------

SECTOR = 512
MINI = 64
CUTOFF = 4096
FREESECT, ENDOFCHAIN, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF


def name_key(name):
    return (len(name), name.upper())


def tree(indices, colours, depth=0):
    """Links `indices` (in name order) as a balanced search tree; returns its root or NOSTREAM.
    Nodes on an incomplete lowest level are red so that every path holds as many black nodes."""
    if not indices:
        return NOSTREAM, {}
    mid = len(indices) // 2
    left, lt = tree(indices[:mid], colours, depth + 1)
    right, rt = tree(indices[mid + 1:], colours, depth + 1)
    links = {indices[mid]: (left, right, depth)}
    links.update(lt)
    links.update(rt)
    return indices[mid], links


def compound_file(streams, total_size):
    """A compound file of version 3 holding `streams` (name, bytes) below the root, laid out as:
    large streams, the mini stream, the MiniFAT, the directory, the FAT; then free sectors up to
    `total_size`."""
    sectors = []
    fat = []

    def chain(data, kind=None):
        if not data:
            return ENDOFCHAIN
        first = len(sectors)
        count = -(-len(data) // SECTOR)
        padded = data + bytes(count * SECTOR - len(data))
        for i in range(count):
            sectors.append(padded[i * SECTOR:(i + 1) * SECTOR])
            fat.append(kind if kind is not None else (first + i + 1 if i + 1 < count else ENDOFCHAIN))
        return first

    starts = {}
    for name, data in streams:
        if len(data) >= CUTOFF:
            starts[name] = chain(data)
    mini_stream = b""
    mini_fat = []
    for name, data in streams:
        if len(data) < CUTOFF:
            first = len(mini_fat)
            count = -(-len(data) // MINI)
            mini_fat += [first + i + 1 if i + 1 < count else ENDOFCHAIN for i in range(count)]
            mini_stream += data + bytes(count * MINI - len(data))
            starts[name] = first
    root_start = chain(mini_stream)
    mini_fat_bytes = u32(*mini_fat) if mini_fat else b""
    mini_fat_bytes += u32(*([FREESECT] * (-len(mini_fat) % (SECTOR // 4))))
    mini_fat_start = chain(mini_fat_bytes) if mini_fat else ENDOFCHAIN

    names = [name for name, _ in streams]
    order = sorted(range(1, len(names) + 1), key=lambda i: name_key(names[i - 1]))
    root_child, links = tree(order, None)
    max_depth = max(d for _, _, d in links.values())
    complete = len(order) == 2 ** (max_depth + 1) - 1

    def entry(name, kind, colour, left, right, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw + bytes(64 - len(raw)) + u16(len(raw)) + bytes([kind, colour])
                + u32(left, right, child) + bytes(16) + u32(0) + bytes(16) + u32(start, size, 0))

    directory = entry("Root Entry", 5, 1, NOSTREAM, NOSTREAM, root_child, root_start,
                      len(mini_stream))
    for i, (name, data) in enumerate(streams, start=1):
        left, right, depth = links[i]
        colour = 0 if depth == max_depth and not complete else 1
        directory += entry(name, 2, colour, left, right, NOSTREAM, starts[name], len(data))
    unused = bytes(64) + u16(0) + bytes([0, 0]) + u32(NOSTREAM, NOSTREAM, NOSTREAM) + bytes(48)
    while len(directory) % SECTOR:
        directory += unused
    dir_start = chain(directory)

    total_sectors = (total_size - SECTOR) // SECTOR
    fat_sectors = -(-total_sectors // (SECTOR // 4))
    assert fat_sectors == 1 and len(sectors) + 1 <= total_sectors, "streams too large"
    fat_start = len(sectors)
    fat.append(FATSECT)
    sectors.append(b"")
    fat += [FREESECT] * (SECTOR // 4 - len(fat))
    sectors[fat_start] = u32(*fat)
    while len(sectors) < total_sectors:
        sectors.append(bytes(SECTOR))

    header = (bytes.fromhex("d0cf11e0a1b11ae1") + bytes(16) + u16(0x003E, 0x0003, 0xFFFE, 9, 6)
              + bytes(6) + u32(0, 1, dir_start, 0, CUTOFF, mini_fat_start, 1 if mini_fat else 0,
                               ENDOFCHAIN, 0)
              + u32(fat_start) + u32(*([FREESECT] * 108)))
    data = header + b"".join(sectors)
    assert len(data) == total_size, (len(data), total_size)
    return data


# --- the six templates -----------------------------------------------------------------------

WORKBOOK = "Workbook"
SUMMARY = "\x05SummaryInformation"
DOC_SUMMARY = "\x05DocumentSummaryInformation"
COMP_OBJ = "\x01CompObj"


def padded(data, size):
    assert len(data) <= size, (len(data), size)
    return data + bytes(size - len(data))


def v2003():
    workbook = workbook_stream(globals_v2003, lambda d: sheet_v2003(d, BUILD_2003, 0x01))
    assert len(workbook) == 2021, len(workbook)
    return compound_file([(WORKBOOK, padded(workbook, 4096)), (SUMMARY, summary(168)),
                          (DOC_SUMMARY, document_summary(4096, True))], 14848)


def later(build, last_saved, total_size, with_comp_obj=False, with_pls=False):
    workbook = workbook_stream(lambda o: globals_later(o, build, last_saved),
                               lambda d: sheet_later(d, build, last_saved, with_pls))
    size = -(-len(workbook) // CUTOFF) * CUTOFF
    streams = [(WORKBOOK, padded(workbook, size)), (SUMMARY, summary(200)),
               (DOC_SUMMARY, document_summary(224, False))]
    if with_comp_obj:
        streams.append((COMP_OBJ, comp_obj(114)))
    return compound_file(streams, total_size)


def templates():
    return [
        ("EmptyWorkbook.xls", v2003()),
        ("EmptyWorkbook2007.xls", later(4000, 0x04, 15872, with_comp_obj=True)),
        ("EmptyWorkbook2010.xls", later(5000, 0x06, 22016)),
        ("EmptyWorkbook2013.xls", later(6000, 0x07, 25088)),
        ("EmptyWorkbook2016.xls", later(15000, 0x08, 26112, with_pls=True)),
        ("EmptyWorkbook2019.xls", later(17000, 0x08, 26112)),
    ]


def archive(path):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in templates():
            info = zipfile.ZipInfo(name, date_time=(2004, 5, 16, 18, 44, 46))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 0
            z.writestr(info, data, compresslevel=9)
    with open(path, "rb") as f:
        return f.read()


def source(data):
    lines = ["// Written by resources/make_empty_workbooks.py; do not edit.",
             '#include "resources/EmptyFiles.h"', "",
             "namespace {", "const uint8_t kArchive[] = {"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    lines += ["};", "}  // namespace", "",
              "std::span<const uint8_t> EmptyFiles::Archive() { return kArchive; }", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    zip_path, cpp_path = sys.argv[1], sys.argv[2]
    data = archive(zip_path)
    with open(cpp_path, "w", encoding="ascii", newline="\n") as f:
        f.write(source(data))
