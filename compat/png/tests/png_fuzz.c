/* libFuzzer target: arbitrary bytes through png_read_png must end in a
 * decoded image or in the error path, never outside a buffer. */
#include "png.h"

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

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

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    png_structp png;
    png_infop info;
    FILE *fp;
    volatile unsigned sum = 0;

    if (size == 0)
        return 0;
    fp = fmemopen((void *)data, size, "rb");
    if (fp == NULL)
        return 0;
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
        png_read_png(png, info, fuzz_transforms[size % 5], NULL);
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
    return 0;
}
