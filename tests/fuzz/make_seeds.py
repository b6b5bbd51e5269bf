#!/usr/bin/env python3
"""Seed inputs of the loader fuzz targets that no data tool makes: small compiled-shader
cache files and TGA images; and the sprite PNGs of a folder tree gathered in one folder.

    make_seeds.py OUT_DIR [SPRITE_TREE]
        writes OUT_DIR/shader_cache/*.cache, OUT_DIR/tga/*.tga and OUT_DIR/sprite/*.png
"""
import os
import shutil
import struct
import sys


def cache_file(names, vertex, pixel):
    block = b"".join(n.encode() + b"\0" for n in names) + b"\0"
    return struct.pack("<4I", 0x20100715, len(block), len(vertex), len(pixel)) + block + vertex + pixel


def tokens(*values):
    return struct.pack("<%dI" % len(values), *values)


def tga(width, height, pixels, image_id=b"", colour_map=None):
    map_type, map_length, map_bits, map_data = 0, 0, 0, b""
    if colour_map:
        map_type, map_bits = 1, 24
        map_length = len(colour_map) // 3
        map_data = colour_map
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), map_type, 2, 0, map_length, map_bits, 0, 0, width, height,
                         32, 8)
    return header + image_id + map_data + pixels


def main(out, sprite_tree=None):
    caches = os.path.join(out, "shader_cache")
    tgas = os.path.join(out, "tga")
    os.makedirs(caches, exist_ok=True)
    os.makedirs(tgas, exist_ok=True)
    # vs_2_0 / ps_2_0: a comment, one instruction with its length in bits 24..27, the end token
    vs = tokens(0xFFFE0200, 0x0001FFFE, 0x12345678, 0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF)
    ps = tokens(0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF)
    seeds = {
        "cube.cache": cache_file(["cube.sh", "frame.inc", "cube.sh", "frame.inc"], vs, ps),
        "no_names.cache": cache_file([], vs, ps),
        "sm1.cache": cache_file(["a.sh"], tokens(0xFFFE0101, 0x00000001, 0x0000FFFF), tokens(0xFFFF0104, 0x0000FFFF)),
    }
    for name, data in seeds.items():
        with open(os.path.join(caches, name), "wb") as f:
            f.write(data)
    pixels = bytes(range(16))
    images = {
        "plain.tga": tga(2, 2, pixels),
        "image_id.tga": tga(2, 2, pixels, image_id=b"hello"),
        "colour_map.tga": tga(2, 2, pixels, colour_map=bytes(9)),
        "wide.tga": tga(4, 1, pixels),
    }
    for name, data in images.items():
        with open(os.path.join(tgas, name), "wb") as f:
            f.write(data)


    if sprite_tree:
        sprites = os.path.join(out, "sprite")
        os.makedirs(sprites, exist_ok=True)
        for folder, _, files in os.walk(sprite_tree):
            for name in files:
                if name.endswith(".png"):
                    rel = os.path.relpath(os.path.join(folder, name), sprite_tree).replace(os.sep, "_")
                    shutil.copy(os.path.join(folder, name), os.path.join(sprites, rel))


if __name__ == "__main__":
    main(*sys.argv[1:3])
