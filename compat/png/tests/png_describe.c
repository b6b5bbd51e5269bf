#include "png_describe.h"

#include <png.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int pngt_transforms[] = {
    PNG_TRANSFORM_IDENTITY,
    PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR,
    PNG_TRANSFORM_PACKING,
    PNG_TRANSFORM_EXPAND,
    PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_ALPHA,
    PNG_TRANSFORM_STRIP_ALPHA,
    PNG_TRANSFORM_STRIP_16,
    PNG_TRANSFORM_SWAP_ENDIAN,
    PNG_TRANSFORM_SWAP_ENDIAN | PNG_TRANSFORM_BGR,
    PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_BGR | PNG_TRANSFORM_SWAP_ENDIAN,
};

typedef struct {
    char *s;
    size_t len, cap;
} pngt_buf;

static void pngt_printf(pngt_buf *b, const char *fmt, ...)
{
    va_list ap;
    int n;
    va_start(ap, fmt);
    n = vsnprintf(NULL, 0, fmt, ap);
    va_end(ap);
    if (b->len + n + 1 > b->cap) {
        b->cap = (b->len + n + 1) * 2;
        b->s = (char *)realloc(b->s, b->cap);
    }
    va_start(ap, fmt);
    vsnprintf(b->s + b->len, n + 1, fmt, ap);
    va_end(ap);
    b->len += n;
}

static void pngt_string(pngt_buf *b, const char *s, size_t n)
{
    size_t i;
    if (s == NULL) {
        pngt_printf(b, "(null)");
        return;
    }
    pngt_printf(b, "\"");
    for (i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            pngt_printf(b, "%c", c);
        else
            pngt_printf(b, "\\x%02x", c);
    }
    pngt_printf(b, "\"");
}

static unsigned long long pngt_fnv(unsigned long long h, const unsigned char *d, size_t n)
{
    size_t i;
    for (i = 0; i < n; i++)
        h = (h ^ d[i]) * 1099511628211ull;
    return h;
}

typedef struct {
    char message[256];
} pngt_error;

static void pngt_on_error(png_structp png, png_const_charp msg)
{
    pngt_error *e = (pngt_error *)png_get_error_ptr(png);
    snprintf(e->message, sizeof e->message, "%s", msg ? msg : "");
    png_longjmp(png, 1);
}

static void pngt_on_warning(png_structp png, png_const_charp msg)
{
    (void)png;
    (void)msg;
}

/* The part of a row that holds pixels: the padding bits of a last partial
 * byte are whatever the decoder left there. */
static void pngt_row_mask(png_structp png, png_infop info, size_t *full, unsigned char *last_mask)
{
    unsigned long bits = (unsigned long)png_get_image_width(png, info) * png_get_bit_depth(png, info)
        * png_get_channels(png, info);
    *full = bits / 8;
    *last_mask = (unsigned char)(bits % 8 ? 0xff << (8 - bits % 8) : 0);
}

/* Decodes path with the given transforms and appends its line (or the error). */
static int pngt_describe_one(pngt_buf *b, const char *path, int transforms, int with_text, unsigned char **copy,
                             unsigned long *copy_rowbytes, unsigned long *copy_height, char *message,
                             int message_size)
{
    png_structp png;
    png_infop info;
    pngt_error err;
    FILE *fp = fopen(path, "rb");
    volatile int ok = 0;

    err.message[0] = 0;
    if (fp == NULL) {
        if (b)
            pngt_printf(b, "error: cannot open\n");
        if (message)
            snprintf(message, message_size, "cannot open %s", path);
        return 0;
    }
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, pngt_on_error, pngt_on_warning);
    info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_uint_32 w, h, y;
        int bd, ct, il, cm, fm, np = 0, nt = 0, nx = 0, i;
        png_bytepp rows;
        png_colorp pal = NULL;
        png_bytep ta = NULL;
        png_color_16p tc = NULL;
        png_textp text = NULL;
        png_uint_32 rp, rt;
        size_t full, rowbytes;
        unsigned char mask;
        unsigned long long hash = 14695981039346656037ull;

        png_init_io(png, fp);
        png_read_png(png, info, transforms, NULL);
        png_get_IHDR(png, info, &w, &h, &bd, &ct, &il, &cm, &fm);
        rows = png_get_rows(png, info);
        rowbytes = png_get_rowbytes(png, info);
        pngt_row_mask(png, info, &full, &mask);
        for (y = 0; y < h; y++) {
            unsigned char tail = (unsigned char)(mask ? rows[y][full] & mask : 0);
            hash = pngt_fnv(hash, rows[y], full);
            hash = pngt_fnv(hash, &tail, 1);
        }
        if (copy) {
            *copy = (unsigned char *)malloc(rowbytes * h + 1);
            for (y = 0; y < h; y++) {
                memcpy(*copy + y * rowbytes, rows[y], rowbytes);
                if (mask)
                    (*copy)[y * rowbytes + full] &= mask;
            }
            *copy_rowbytes = (unsigned long)rowbytes;
            *copy_height = h;
        }
        if (b) {
            pngt_printf(b, "T=%04x %lux%lu bd=%d ct=%d il=%d cm=%d fm=%d ch=%d rb=%lu rows=%016llx", transforms,
                        (unsigned long)w, (unsigned long)h, bd, ct, il, cm, fm, png_get_channels(png, info),
                        (unsigned long)rowbytes, hash);
            rp = png_get_PLTE(png, info, &pal, &np);
            pngt_printf(b, " plte=%lu", (unsigned long)rp);
            if (rp)
                pngt_printf(b, "/%d/%016llx", np, pngt_fnv(14695981039346656037ull, (unsigned char *)pal, 3 * np));
            rt = png_get_tRNS(png, info, &ta, &nt, &tc);
            pngt_printf(b, " trns=%lu", (unsigned long)rt);
            if (rt) {
                pngt_printf(b, "/%d/", nt);
                if (ta)
                    for (i = 0; i < nt; i++)
                        pngt_printf(b, "%02x", ta[i]);
                else
                    pngt_printf(b, "-");
                if (tc)
                    pngt_printf(b, "/%u,%u,%u,%u,%u", tc->index, tc->red, tc->green, tc->blue, tc->gray);
            }
            pngt_printf(b, "\n");
            if (with_text) {
                nx = (int)png_get_text(png, info, &text, NULL);
                for (i = 0; i < nx; i++) {
                    size_t n = text[i].text_length ? text[i].text_length : text[i].itxt_length;
                    pngt_printf(b, "text %d comp=%d key=", i, text[i].compression);
                    pngt_string(b, text[i].key, strlen(text[i].key));
                    pngt_printf(b, " text=");
                    pngt_string(b, text[i].text, n);
                    pngt_printf(b, " tl=%lu il=%lu lang=", (unsigned long)text[i].text_length,
                                (unsigned long)text[i].itxt_length);
                    pngt_string(b, text[i].lang, text[i].lang ? strlen(text[i].lang) : 0);
                    pngt_printf(b, " lkey=");
                    pngt_string(b, text[i].lang_key, text[i].lang_key ? strlen(text[i].lang_key) : 0);
                    pngt_printf(b, "\n");
                }
            }
        }
        ok = 1;
    } else {
        if (b)
            pngt_printf(b, "error: %s\n", err.message);
        if (message)
            snprintf(message, message_size, "%s", err.message);
    }
    png_destroy_read_struct(&png, &info, NULL);
    fclose(fp);
    return ok;
}

char *pngt_describe(const char *path)
{
    pngt_buf b = {NULL, 0, 0};
    size_t i;
    pngt_printf(&b, "");
    for (i = 0; i < sizeof pngt_transforms / sizeof pngt_transforms[0]; i++) {
        size_t mark = b.len;
        if (!pngt_describe_one(&b, path, pngt_transforms[i], i == 0, NULL, NULL, NULL, NULL, 0)) {
            /* a failure is the same whatever the transforms: one line */
            memmove(b.s, b.s + mark, b.len - mark + 1);
            b.len -= mark;
            break;
        }
    }
    return b.s;
}

int pngt_decode(const char *path, int transforms, unsigned char **rows, unsigned long *rowbytes,
                unsigned long *height, char *message, int message_size)
{
    return pngt_describe_one(NULL, path, transforms, 0, rows, rowbytes, height, message, message_size);
}
