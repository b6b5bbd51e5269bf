#!/usr/bin/env python3
"""Builds the voxel sprite PNGs from their text sources.

    make_sprites.py SRC_DIR OUT_DIR [NAME.txt ...]

Every NAME.txt under SRC_DIR (or the ones named) becomes OUT_DIR/NAME.png, keeping
subfolders (boss1/bomb.txt -> boss1/bomb.png).

Source format (one sprite a file; '#' starts a comment):

    size X Y Z                   extents: width, height, depth (slices)
    key C RRGGBB [AA]            the colour of character C (AA defaults to FF)
    layer N                      the grid of slice N: Y rows of X characters, top row first
    layers A-B                   one grid for the slices A to B

'.' is the empty voxel; slices without a grid are empty. The PNG is RGBA with 8 bits a
channel, Z slices of X x Y pixels side by side (slice s in columns s*X .. s*X + X - 1, the
top row holding y = Y - 1), an empty voxel the pixel 00000000, and the text keys
VoxelGridDimX, VoxelGridDimY and VoxelGridDimZ.

A palette sprite keeps voxel bytes that mean something to the game (the boss's parts: subpart
cells, cells that never break, blink colours); it starts with

    palette                      a palette image (8-bit indices, 256 colours)
    key C N RRGGBB               character C is palette index N (1 to 255)
    entry N RRGGBB               the colour of index N, which no character uses

Entries that nothing names are black; '.' is index 0, the empty voxel.
"""
import os
import struct
import sys
import zlib


class SpriteError(Exception):
    pass


def parse(path):
    size = None
    keys = {'.': (0, 0, 0, 0)}
    palette = None  # 256 (r, g, b) entries of a palette sprite
    layers = {}
    pending = None  # (first slice, last slice, rows so far)
    with open(path) as f:
        lines = f.read().split('\n')
    for number, raw in enumerate(lines, 1):
        line = raw.split('#', 1)[0].rstrip()
        where = '%s:%d' % (path, number)
        if pending is not None and line and not line.split()[0] in ('layer', 'layers', 'key', 'size',
                                                                     'palette', 'entry'):
            row = line.strip()
            if len(row) != size[0]:
                raise SpriteError('%s: row of %d characters, expected %d' % (where, len(row), size[0]))
            for c in row:
                if c not in keys:
                    raise SpriteError('%s: no key for %r' % (where, c))
            pending[2].append(row)
            if len(pending[2]) == size[1]:
                for s in range(pending[0], pending[1] + 1):
                    if s in layers:
                        raise SpriteError('%s: slice %d given twice' % (where, s))
                    layers[s] = pending[2]
                pending = None
            continue
        if not line:
            continue
        if pending is not None:
            raise SpriteError('%s: slice grid ends after %d rows' % (where, len(pending[2])))
        words = line.split()
        if words[0] == 'size':
            size = tuple(int(w) for w in words[1:4])
            if len(size) != 3 or min(size) < 1:
                raise SpriteError('%s: bad size' % where)
        elif words[0] == 'palette':
            if keys.keys() != {'.'} or palette is not None:
                raise SpriteError('%s: palette after keys' % where)
            palette = [(0, 0, 0)] * 256
            keys['.'] = 0
        elif words[0] == 'entry' or (words[0] == 'key' and palette is not None):
            if palette is None:
                raise SpriteError('%s: entry outside a palette sprite' % where)
            c = words[1] if words[0] == 'key' else None
            index, rgb = (words[2], words[3]) if c else (words[1], words[2])
            index = int(index)
            if (c is not None and (len(c) != 1 or c == '.')) or len(rgb) != 6 or not 1 <= index <= 255:
                raise SpriteError('%s: bad palette key' % where)
            v = int(rgb, 16)
            palette[index] = (v >> 16, (v >> 8) & 255, v & 255)
            if c is not None:
                keys[c] = index
        elif words[0] == 'key':
            c, rgb = words[1], words[2]
            alpha = int(words[3], 16) if len(words) > 3 and len(words[3]) == 2 else 255
            if len(c) != 1 or c == '.' or len(rgb) != 6:
                raise SpriteError('%s: bad key' % where)
            v = int(rgb, 16)
            keys[c] = (v >> 16, (v >> 8) & 255, v & 255, alpha)
        elif words[0] in ('layer', 'layers'):
            if size is None:
                raise SpriteError('%s: slice before size' % where)
            a, _, b = words[1].partition('-')
            first, last = int(a), int(b or a)
            if not 0 <= first <= last < size[2]:
                raise SpriteError('%s: slice out of range' % where)
            pending = (first, last, [])
        else:
            raise SpriteError('%s: unknown line %r' % (where, line))
    if pending is not None:
        raise SpriteError('%s: last slice grid is short' % path)
    if size is None:
        raise SpriteError('%s: no size' % path)
    return size, keys, layers, palette


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)


def png(size, keys, layers, palette=None):
    X, Y, Z = size
    raw = bytearray()
    for r in range(Y):
        raw.append(0)
        for s in range(Z):
            line = layers[s][r] if s in layers else '.' * X
            for c in line:
                if palette is None:
                    raw.extend(keys[c])
                else:
                    raw.append(keys[c])
    out = b'\x89PNG\r\n\x1a\n'
    out += chunk(b'IHDR', struct.pack('>IIBBBBB', X * Z, Y, 8, 6 if palette is None else 3, 0, 0, 0))
    if palette is not None:
        out += chunk(b'PLTE', bytes(v for rgb in palette for v in rgb))
    for k, v in (('VoxelGridDimX', X), ('VoxelGridDimY', Y), ('VoxelGridDimZ', Z)):
        out += chunk(b'tEXt', k.encode() + b'\0' + str(v).encode())
    out += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    out += chunk(b'IEND', b'')
    return out


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    src, out = argv[1], argv[2]
    names = argv[3:]
    if not names:
        for root, _, files in os.walk(src):
            for f in files:
                if f.endswith('.txt') and f != 'CMakeLists.txt':
                    names.append(os.path.relpath(os.path.join(root, f), src))
    for name in sorted(names):
        try:
            size, keys, layers, palette = parse(os.path.join(src, name))
        except (SpriteError, ValueError, IndexError) as e:
            sys.stderr.write('make_sprites: %s\n' % e)
            return 1
        target = os.path.join(out, name[:-4] + '.png')
        os.makedirs(os.path.dirname(target) or '.', exist_ok=True)
        with open(target, 'wb') as f:
            f.write(png(size, keys, layers, palette))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
