/* libFuzzer target: arbitrary bytes through png_read_png must end in a
 * decoded image or in the error path, never outside a buffer. */
#include "png.h"

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static const int fuzz_transforms[] = {
    PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR,
    PNG_TRANSFORM_IDENTITY,
    PNG_TRANSFORM_EXPAND,
    PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_ALPHA | PNG_TRANSFORM_STRIP_16,
    PNG_TRANSFORM_SWAP_ENDIAN | PNG_TRANSFORM_BGR,
};

static void fuzz_error(png_structp png, png_const_charp msg)
{
    (void)msg;
    png_longjmp(png, 1);
}

static void fuzz_warning(png_structp png, png_const_charp msg)
{
    (void)png;
    (void)msg;
}

/* Rewrites every chunk's CRC so that mutations get past the CRC checks to
 * the code behind them. */
static void fuzz_fix_crcs(uint8_t *d, size_t size)
{
    size_t pos = 8;
    while (pos + 12 <= size) {
        size_t len = ((size_t)d[pos] << 24) | ((size_t)d[pos + 1] << 16) | ((size_t)d[pos + 2] << 8) | d[pos + 3];
        uLong crc;
        if (len > size - pos - 12)
            break;
        crc = crc32(crc32(0L, Z_NULL, 0), d + pos + 4, (uInt)(len + 4));
        d[pos + 8 + len] = (uint8_t)(crc >> 24);
        d[pos + 9 + len] = (uint8_t)(crc >> 16);
        d[pos + 10 + len] = (uint8_t)(crc >> 8);
        d[pos + 11 + len] = (uint8_t)crc;
        pos += 12 + len;
    }
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    png_structp png;
    png_infop info;
    FILE *fp;
    uint8_t *copy;
    volatile unsigned sum = 0;

    if (size == 0)
        return 0;
    /* half the inputs as they are, half with their CRCs made right */
    copy = (uint8_t *)malloc(size);
    memcpy(copy, data, size);
    if (size % 2)
        fuzz_fix_crcs(copy, size);
    fp = fmemopen(copy, size, "rb");
    if (fp == NULL) {
        free(copy);
        return 0;
    }
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, fuzz_error, fuzz_warning);
    info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_uint_32 y, h;
        png_size_t x, rowbytes;
        png_bytepp rows;
        png_textp text;
        png_colorp pal;
        png_bytep ta;
        png_color_16p tc;
        int i, n, np, nt;

        png_init_io(png, fp);
        png_read_png(png, info, fuzz_transforms[size / 2 % 5], NULL);
        /* touch every byte handed out, so that a wrong size shows */
        rows = png_get_rows(png, info);
        h = png_get_image_height(png, info);
        rowbytes = png_get_rowbytes(png, info);
        for (y = 0; y < h; y++)
            for (x = 0; x < rowbytes; x++)
                sum += rows[y][x];
        n = (int)png_get_text(png, info, &text, NULL);
        for (i = 0; i < n; i++) {
            size_t len = text[i].text_length ? text[i].text_length : text[i].itxt_length;
            sum += (unsigned)text[i].key[0] + (unsigned char)text[i].text[len];
        }
        if (png_get_PLTE(png, info, &pal, &np))
            sum += pal[np - 1].blue;
        if (png_get_tRNS(png, info, &ta, &nt, &tc) && ta != NULL && nt > 0)
            sum += ta[nt - 1];
    }
    png_destroy_read_struct(&png, &info, NULL);
    fclose(fp);
    free(copy);
    return 0;
}
