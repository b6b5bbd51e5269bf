#!/usr/bin/env python3
"""Writes the PNG test corpus into corpus/ (next to this script).

Valid files cover every colour type and bit depth, both interlace methods,
every filter, palettes with and without transparency, the three text chunks
and assorted ancillary chunks; files named bad_* are damaged one way each.
Deterministic: the same script writes the same bytes (a few files come from
ImageMagick's encoder when `convert` is installed, and change with its
version). After a change, rewrite the manifest with host libpng:
    build/native/tests/png_ref write corpus corpus/expected.txt"""
import os
import random
import shutil
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
SIG = b"\x89PNG\r\n\x1a\n"


def chunk(ctype, data, crc=None):
    if crc is None:
        crc = zlib.crc32(ctype + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + ctype + data + struct.pack(">I", crc)


def ihdr(w, h, bd, ct, il=0, comp=0, filt=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bd, ct, comp, filt, il))


def pack_row(pixels, bd, ch):
    if bd < 8:
        out = bytearray()
        acc = nbits = 0
        for px in pixels:
            acc = (acc << bd) | px[0]
            nbits += bd
            if nbits == 8:
                out.append(acc)
                acc = nbits = 0
        if nbits:
            out.append(acc << (8 - nbits))
        return bytes(out)
    if bd == 8:
        return bytes(s for px in pixels for s in px)
    return b"".join(struct.pack(">H", s) for px in pixels for s in px)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(ftype, row, prev, bpp):
    out = bytearray([ftype])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) >> 1, paeth(a, b, c)][ftype]
        out.append((x - pred) & 0xFF)
    return bytes(out)


def scanlines(img, bd, ct, il, filt):
    """img: rows of pixel tuples. filt(pass, row) -> filter type."""
    h, w = len(img), len(img[0])
    ch = CHANNELS[ct]
    bpp = max(1, bd * ch // 8)
    passes = ADAM7 if il else [(0, 0, 1, 1)]
    out = bytearray()
    for pi, (x0, y0, dx, dy) in enumerate(passes):
        sub = [img[y][x0::dx] for y in range(y0, h, dy)]
        if not sub or not sub[0]:
            continue
        prev = bytes(len(pack_row(sub[0], bd, ch)))
        for r, pixels in enumerate(sub):
            row = pack_row(pixels, bd, ch)
            out += filter_row(filt(pi, r), row, prev, bpp)
            prev = row
    return bytes(out)


def cycle_filters(pi, r):
    return (pi + r) % 5


def png(img, bd, ct, il=0, before=(), after=(), filt=cycle_filters, level=9, idat=None, zobj=None,
        plte=None, trns=None):
    raw = scanlines(img, bd, ct, il, filt)
    z = zobj(raw) if zobj else zlib.compress(raw, level)
    parts = [SIG, ihdr(len(img[0]), len(img), bd, ct, il)]
    parts += list(before)
    if plte is not None:
        parts.append(chunk(b"PLTE", bytes(c for rgb in plte for c in rgb)))
    if trns is not None:
        parts.append(chunk(b"tRNS", trns))
    if idat:
        parts += idat(z)
    else:
        parts.append(chunk(b"IDAT", z))
    parts += list(after)
    parts.append(chunk(b"IEND", b""))
    return b"".join(parts)


def random_image(rnd, w, h, bd, ct, npal=None, trans=None):
    ch = CHANNELS[ct]
    top = (npal if ct == 3 else 1 << bd) - 1
    img = [[tuple(rnd.randint(0, top) for _ in range(ch)) for _ in range(w)] for _ in range(h)]
    if trans is not None:  # make sure the transparent colour occurs
        for y in range(h):
            for x in range(w):
                if rnd.random() < 0.25:
                    img[y][x] = trans
    return img


def palette(rnd, n):
    return [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(n)]


def text(key, value):
    return chunk(b"tEXt", key + b"\0" + value)


def ztxt(key, value):
    return chunk(b"zTXt", key + b"\0\0" + zlib.compress(value))


def itxt(key, value, lang=b"", lkey=b"", compressed=False):
    body = zlib.compress(value) if compressed else value
    return chunk(b"iTXt", key + b"\0" + bytes([int(compressed), 0]) + lang + b"\0" + lkey + b"\0" + body)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def chunks_of(data):
    """[(type, start, end)] of a PNG's chunks (end past the CRC)."""
    pos, out = 8, []
    while pos + 8 <= len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        out.append((data[pos + 4:pos + 8], pos, pos + 12 + n))
        pos += 12 + n
    return out


def corrupt_crc(data, ctype):
    for t, s, e in chunks_of(data):
        if t == ctype:
            return data[:e - 1] + bytes([data[e - 1] ^ 0x55]) + data[e:]
    raise ValueError(ctype)


def insert_after(data, ctype, new):
    end = [e for t, s, e in chunks_of(data) if t == ctype][0]
    return data[:end] + new + data[end:]


def move_after(data, ctype, after):
    """Moves the first ctype chunk to just past the first after chunk."""
    (s, e), = [(s, e) for t, s, e in chunks_of(data) if t == ctype][:1]
    rest = data[:s] + data[e:]
    return insert_after(rest, after, data[s:e])


def valid_files(rnd):
    combos = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
              (4, 8), (4, 16), (6, 8), (6, 16)]
    for ct, bd in combos:
        for il in (0, 1):
            npal = min(1 << bd, 200) if ct == 3 else None
            img = random_image(rnd, 13, 11, bd, ct, npal)
            plte = palette(rnd, npal) if ct == 3 else None
            write("c%d_d%d_%s.png" % (ct, bd, "i" if il else "n"), png(img, bd, ct, il, plte=plte))

    for f in range(5):  # one filter on every row
        write("filter%d_rgba8.png" % f, png(random_image(rnd, 17, 9, 8, 6), 8, 6, filt=lambda p, r, f=f: f))
        write("filter%d_gray2.png" % f, png(random_image(rnd, 17, 9, 2, 0), 2, 0, filt=lambda p, r, f=f: f))
        write("filter%d_rgb16_i.png" % f,
              png(random_image(rnd, 11, 10, 16, 2), 16, 2, 1, filt=lambda p, r, f=f: f))

    for w, h in [(1, 1), (2, 2), (3, 3), (4, 4), (5, 1), (1, 9), (8, 8), (9, 9), (33, 3)]:
        write("adam7_%dx%d_gray1.png" % (w, h), png(random_image(rnd, w, h, 1, 0), 1, 0, 1))
        write("adam7_%dx%d_rgba8.png" % (w, h), png(random_image(rnd, w, h, 8, 6), 8, 6, 1))

    for bd in (1, 2, 4, 8, 16):  # gray with a transparent level
        level = (1 << bd) - 2 if bd > 1 else 1
        img = random_image(rnd, 12, 7, bd, 0, trans=(level,))
        for il in (0, 1):
            write("trns_gray%d_%s.png" % (bd, "i" if il else "n"),
                  png(img, bd, 0, il, trns=struct.pack(">H", level)))
    for bd in (8, 16):
        col = tuple(rnd.randrange(1 << bd) for _ in range(3))
        img = random_image(rnd, 12, 7, bd, 2, trans=col)
        write("trns_rgb%d.png" % bd, png(img, bd, 2, trns=struct.pack(">HHH", *col)))
        write("trns_rgb%d_i.png" % bd, png(img, bd, 2, 1, trns=struct.pack(">HHH", *col)))

    pal = palette(rnd, 16)
    img = random_image(rnd, 10, 10, 4, 3, 16)
    write("plte_no_trns.png", png(img, 4, 3, plte=pal))
    write("plte_trns_full.png", png(img, 4, 3, plte=pal, trns=bytes(rnd.randrange(256) for _ in range(16))))
    write("plte_trns_part.png", png(img, 4, 3, plte=pal, trns=bytes([0, 128, 255, 7, 64])))
    write("plte_trns_part_i.png", png(img, 4, 3, 1, plte=pal, trns=bytes([0, 128, 255, 7, 64])))
    write("plte_one_entry.png", png([[(0,)] * 5] * 3, 1, 3, plte=[(10, 20, 30)]))
    write("plte_d2_trns.png", png(random_image(rnd, 9, 5, 2, 3, 3), 2, 3, plte=palette(rnd, 3), trns=b"\x00"))
    write("plte_256.png", png(random_image(rnd, 32, 16, 8, 3, 256), 8, 3, plte=palette(rnd, 256),
                              trns=bytes(range(255, -1, -1))))
    write("plte_suggested_rgb.png", png(random_image(rnd, 6, 6, 8, 2), 8, 2, plte=palette(rnd, 7)))

    # the voxel sprite layout: X x Z wide, Y high, dimensions in text chunks
    sprite = random_image(rnd, 12, 4, 8, 6)
    for y in range(4):
        sprite[y][y] = (0, 0, 0, 0)
    write("text_voxel.png", png(sprite, 8, 6, before=[text(b"VoxelGridDimX", b"3"), ztxt(b"VoxelGridDimY", b"4"),
                                                      itxt(b"VoxelGridDimZ", b"4"), text(b"VoxelGridDimX", b"4")]))
    write("text_all.png", png(random_image(rnd, 5, 5, 8, 2), 8, 2,
                              before=[text(b"Title", b"plain text"), text(b"Empty", b""),
                                      text(b"Latin-1", bytes(range(0xA0, 0x100))),
                                      ztxt(b"Comment", b"compressed " * 40), ztxt(b"ZEmpty", b""),
                                      itxt(b"Author", "Zoë Ünal".encode("utf-8"), b"de", "Verfasser".encode()),
                                      itxt(b"Description", "ſome ŧext ".encode() * 30, b"en-GB", b"Descr",
                                           compressed=True),
                                      itxt(b"Bare", b"")],
                              after=[text(b"After", b"written after the image data"),
                                     ztxt(b"AfterZ", b"also after")]))

    # ancillary chunks in their places, an unknown ancillary chunk
    anc = [chunk(b"gAMA", struct.pack(">I", 45455)), chunk(b"cHRM", bytes(32)), chunk(b"sBIT", b"\x05\x06\x05"),
           chunk(b"prVt", b"private data")]
    anc2 = [chunk(b"bKGD", struct.pack(">HHH", 1, 2, 3)), chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)),
            chunk(b"sPLT", b"pal\0\x08" + bytes(12)), chunk(b"tIME", struct.pack(">HBBBBB", 2011, 3, 31, 12, 0, 0))]
    write("chunks_ancillary.png", png(random_image(rnd, 7, 7, 8, 2), 8, 2, before=anc + anc2,
                                      after=[chunk(b"zzZz", b"")]))
    pal = palette(rnd, 4)
    write("chunks_palette.png", png(random_image(rnd, 8, 8, 2, 3, 4), 2, 3, before=[chunk(b"sRGB", b"\0")],
                                    plte=pal, trns=b"\x10\x20",
                                    after=[chunk(b"tIME", struct.pack(">HBBBBB", 2020, 1, 2, 3, 4, 5))]))
    write("chunks_palette_hist.png", insert_after(png(random_image(rnd, 8, 8, 2, 3, 4), 2, 3, plte=pal), b"PLTE",
                                                  chunk(b"bKGD", b"\x01") + chunk(b"hIST", bytes(8))))

    # image data laid out in unusual but valid ways
    img = random_image(rnd, 19, 13, 8, 6)
    write("idat_split.png", png(img, 8, 6, idat=lambda z: [chunk(b"IDAT", b"")]
                                + [chunk(b"IDAT", z[i:i + 1]) for i in range(len(z))] + [chunk(b"IDAT", b"")]))
    write("idat_stored.png", png(img, 8, 6, level=0))
    write("idat_fixed_huffman.png", png(img, 8, 6, zobj=lambda raw: (lambda c: c.compress(raw) + c.flush())(
        zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED))))
    write("idat_window512.png", png(img, 8, 6, zobj=lambda raw: (lambda c: c.compress(raw) + c.flush())(
        zlib.compressobj(9, zlib.DEFLATED, 9))))
    write("junk_after_iend.png", png(img, 8, 6) + b"trailing bytes are not read")

    grad = [[(x, y, (x * y) & 255, 255 - x) for x in range(256)] for y in range(120)]
    write("big_rgba_i.png", png(grad, 8, 6, 1))
    write("big_gray16.png", png([[(x * 257 + y,) for x in range(200)] for y in range(150)], 16, 0))


def damaged_files(rnd):
    img = random_image(rnd, 9, 6, 8, 2)
    good = png(img, 8, 2)
    parts = chunks_of(good)
    ih, idat, iend = parts[0], parts[1], parts[2]
    pal = palette(rnd, 4)
    pimg = random_image(rnd, 9, 6, 2, 3, 4)
    pgood = png(pimg, 2, 3, plte=pal, before=[text(b"Title", b"x")])
    raw = scanlines(img, 8, 2, 0, cycle_filters)

    def idat_of(z):
        return SIG + good[ih[1]:ih[2]] + chunk(b"IDAT", z) + chunk(b"IEND", b"")

    def with_ihdr(w, h, bd, ct, il=0, comp=0, filt=0, z=zlib.compress(raw)):
        return SIG + ihdr(w, h, bd, ct, il, comp, filt) + chunk(b"IDAT", z) + chunk(b"IEND", b"")

    IEND = chunk(b"IEND", b"")
    files = {
        "bad_signature": b"\x88" + good[1:],
        "bad_signature_ascii": good[:4] + b"\n" + good[6:],
        "bad_empty": b"",
        "bad_trunc_signature": good[:5],
        "bad_trunc_ihdr": good[:20],
        "bad_trunc_idat": good[:idat[1] + 30],
        "bad_no_iend": good[:iend[1]],
        "bad_trunc_iend": good[:-2],
        "bad_crc_ihdr": corrupt_crc(good, b"IHDR"),
        "bad_crc_idat": corrupt_crc(good, b"IDAT"),
        "bad_crc_iend": corrupt_crc(good, b"IEND"),
        "bad_crc_plte": corrupt_crc(pgood, b"PLTE"),
        "bad_crc_text": corrupt_crc(pgood, b"tEXt"),
        "bad_crc_unknown": corrupt_crc(png(img, 8, 2, before=[chunk(b"prVt", b"abc")]), b"prVt"),
        "bad_order_idat_first": SIG + good[idat[1]:idat[2]] + good[ih[1]:ih[2]] + IEND,
        "bad_order_ancillary_first": SIG + chunk(b"gAMA", bytes(4)) + good[8:],
        "bad_order_two_ihdr": SIG + good[ih[1]:ih[2]] + good[8:],
        "bad_order_plte_after_idat": move_after(png(pimg, 2, 3, plte=pal), b"PLTE", b"IDAT"),
        "bad_order_two_plte": png(pimg, 2, 3, before=[chunk(b"PLTE", bytes(12))], plte=pal),
        "bad_order_trns_before_plte": png(pimg, 2, 3, before=[chunk(b"tRNS", b"\0")], plte=pal),
        "bad_order_gama_after_plte": insert_after(png(pimg, 2, 3, plte=pal), b"PLTE", chunk(b"gAMA", bytes(4))),
        "bad_order_text_between_idat": png(img, 8, 2, idat=lambda z: [chunk(b"IDAT", z[:10]), text(b"a", b"b"),
                                                                      chunk(b"IDAT", z[10:])]),
        "bad_order_idat_after_text": png(img, 8, 2, after=[text(b"a", b"b"), chunk(b"IDAT", b"\x03\x00")]),
        "bad_order_phys_after_idat": png(img, 8, 2, after=[chunk(b"pHYs", bytes(9))]),
        "bad_order_two_gama": png(img, 8, 2, before=[chunk(b"gAMA", bytes(4))] * 2),
        "bad_missing_plte": png(pimg, 2, 3),
        "bad_no_idat": SIG + good[ih[1]:ih[2]] + IEND,
        "bad_plte_in_gray": png(random_image(rnd, 4, 4, 8, 0), 8, 0, plte=pal),
        "bad_plte_length": png(pimg, 2, 3, before=[chunk(b"PLTE", bytes(13))]),
        "bad_plte_too_many": png(pimg, 2, 3, plte=palette(rnd, 5)),
        "bad_palette_index": png(pimg, 2, 3, plte=pal[:3]),
        "bad_trns_in_rgba": png(random_image(rnd, 4, 4, 8, 6), 8, 6, trns=bytes(6)),
        "bad_trns_too_long": png(pimg, 2, 3, plte=pal, trns=bytes(5)),
        "bad_trns_gray_range": png(random_image(rnd, 4, 4, 2, 0), 2, 0, trns=struct.pack(">H", 4)),
        "bad_trns_rgb_length": png(img, 8, 2, trns=bytes(4)),
        "bad_ihdr_length": SIG + chunk(b"IHDR", good[ih[1] + 8:ih[1] + 21] + b"\0") + good[ih[2]:],
        "bad_width_zero": with_ihdr(0, 6, 8, 2),
        "bad_height_zero": with_ihdr(9, 0, 8, 2),
        "bad_width_2g": with_ihdr(0x80000000, 6, 8, 2),
        "bad_width_limit": with_ihdr(1000001, 6, 8, 2),
        "bad_height_limit": with_ihdr(9, 1000001, 8, 2),
        "bad_huge_short_data": with_ihdr(1000000, 1000000, 16, 6),
        "bad_huge_interlaced_short_data": with_ihdr(1000000, 1000000, 16, 6, 1),
        "bad_depth": with_ihdr(9, 6, 3, 2),
        "bad_color_type": with_ihdr(9, 6, 8, 5),
        "bad_depth_for_color_type": with_ihdr(9, 6, 4, 2),
        "bad_palette_depth16": with_ihdr(9, 6, 16, 3),
        "bad_interlace_method": with_ihdr(9, 6, 8, 2, il=2),
        "bad_compression_method": with_ihdr(9, 6, 8, 2, comp=1),
        "bad_filter_method": with_ihdr(9, 6, 8, 2, filt=64),
        "bad_filter_type": idat_of(zlib.compress(raw[:28] + b"\x05" + raw[29:])),
        "bad_zlib_header": idat_of(b"\x78\x9a" + zlib.compress(raw)[2:]),
        "bad_zlib_checksum": idat_of(zlib.compress(raw)[:-1] + bytes([zlib.compress(raw)[-1] ^ 1])),
        "bad_zlib_dictionary": idat_of(b"\x78\xbb" + b"\0\0\0\1" + zlib.compress(raw)[2:]),
        "bad_zlib_truncated": idat_of(zlib.compress(raw)[:-4]),
        "bad_short_data": idat_of(zlib.compress(raw[:-28])),
        "bad_extra_data": idat_of(zlib.compress(raw + raw[:28])),
        "bad_bytes_after_stream": idat_of(zlib.compress(raw) + b"\0\0"),
        "bad_idat_after_stream": png(img, 8, 2, idat=lambda z: [chunk(b"IDAT", z), chunk(b"IDAT", b"\x03\x00")]),
        "bad_ztxt_stream": png(img, 8, 2, before=[chunk(b"zTXt", b"k\0\0" + zlib.compress(b"hello")[:-3] + b"xyz")]),
        "bad_ztxt_truncated": png(img, 8, 2, before=[chunk(b"zTXt", b"k\0\0" + zlib.compress(b"hello" * 9)[:6])]),
        "bad_ztxt_method": png(img, 8, 2, before=[chunk(b"zTXt", b"k\0\1" + zlib.compress(b"hello"))]),
        "bad_itxt_flag": png(img, 8, 2, before=[chunk(b"iTXt", b"k\0\2\0\0\0text")]),
        "bad_itxt_no_separator": png(img, 8, 2, before=[chunk(b"iTXt", b"k\0\0\0en")]),
        "bad_text_no_separator": png(img, 8, 2, before=[chunk(b"tEXt", b"keyword only")]),
        "bad_text_empty_keyword": png(img, 8, 2, before=[text(b"", b"text")]),
        "bad_text_long_keyword": png(img, 8, 2, before=[text(b"k" * 80, b"text")]),
        "bad_text_null_in_text": png(img, 8, 2, before=[text(b"k", b"a\0b")]),
        "bad_unknown_critical": png(img, 8, 2, before=[chunk(b"ABCD", b"")]),
        "bad_chunk_type": png(img, 8, 2, before=[chunk(b"AB1D", b"")]),
        "bad_chunk_length": good[:ih[2]] + b"\x80\0\0\0prVt" + good[ih[2]:],
        "bad_iend_length": good[:iend[1]] + chunk(b"IEND", b"\0"),
        "bad_gama_length": png(img, 8, 2, before=[chunk(b"gAMA", bytes(3))]),
        "bad_bkgd_length": png(img, 8, 2, before=[chunk(b"bKGD", bytes(2))]),
    }
    for name, data in files.items():
        write(name + ".png", data)


def imagemagick_files():
    """A few files from another encoder; kept when convert is missing."""
    if shutil.which("convert") is None:
        return
    jobs = {
        "im_gradient_rgba.png": ["-size", "31x17", "gradient:#ff000080-#0000ffff", "-depth", "8",
                                 "PNG32:%s"],
        "im_palette.png": ["-size", "20x12", "plasma:fractal", "-seed", "3", "-colors", "9", "PNG8:%s"],
        "im_gray16_interlaced.png": ["-size", "23x21", "gradient:", "-depth", "16", "-interlace", "PNG",
                                     "PNG48:%s"],
        "im_gray_alpha.png": ["-size", "15x9", "gradient:", "-alpha", "set", "-channel", "A", "-evaluate",
                              "set", "50%", "-define", "png:color-type=4", "%s"],
    }
    for name, args in jobs.items():
        path = os.path.join(OUT, name)
        subprocess.run(["convert", "-seed", "7"] + [a.replace("%s", path) for a in args[:-1]]
                       + ["-define", "png:exclude-chunks=date,time", args[-1].replace("%s", path)], check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        if f.endswith(".png") and not f.startswith("im_"):
            os.remove(os.path.join(OUT, f))
    rnd = random.Random(11)
    valid_files(rnd)
    damaged_files(rnd)
    imagemagick_files()


if __name__ == "__main__":
    main()
