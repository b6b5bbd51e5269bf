/* The decoder: chunk stream, header and palette chunks, text chunks, image
 * data (inflate, unfilter, Adam7) and the pixel transforms of png_read_png.
 *
 * Every allocation hangs off the read or info structure, so that an error
 * (a long jump out of any depth) leaks nothing once the caller destroys them.
 * Buffers for chunk data grow as the bytes actually arrive and image rows are
 * allocated when the decoder first reaches them, so a false length or size in
 * a short file costs no large allocation. */
#include "png_local.h"

#include <stdlib.h>
#include <string.h>

typedef unsigned long long pngl_u64;

static const png_byte pngl_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

static png_uint_32 pngl_get32(png_const_bytep b)
{
    return ((png_uint_32)b[0] << 24) | ((png_uint_32)b[1] << 16) | ((png_uint_32)b[2] << 8) | b[3];
}

static unsigned pngl_get16(png_const_bytep b)
{
    return ((unsigned)b[0] << 8) | b[1];
}

static int pngl_is(png_structp p, const char *name)
{
    return memcmp(p->chunk_name, name, 4) == 0;
}

/* ---------------------------------------------------------------- chunks */

static void pngl_read_raw(png_structp p, png_bytep buf, png_size_t n)
{
    if (p->fp == NULL)
        png_error(p, "no input stream (png_init_io not called)");
    if (n != 0 && fread(buf, 1, n, p->fp) != n)
        png_error(p, "Read Error");
}

/* Reads a chunk's length and type; its data follows through pngl_chunk_read. */
static void pngl_chunk_begin(png_structp p)
{
    png_byte h[8];
    png_uint_32 len;
    int i;

    pngl_read_raw(p, h, 8);
    len = pngl_get32(h);
    for (i = 0; i < 4; i++) {
        png_byte c = h[4 + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            memcpy(p->chunk_name, "????", 4);
            png_error(p, "invalid chunk type");
        }
    }
    memcpy(p->chunk_name, h + 4, 4);
    if (len > PNG_UINT_31_MAX)
        png_chunk_error(p, "chunk length out of range");
    p->chunk_left = len;
    p->crc = crc32(crc32(0L, Z_NULL, 0), h + 4, 4);
}

static void pngl_chunk_read(png_structp p, png_bytep buf, png_size_t n)
{
    pngl_read_raw(p, buf, n);
    p->crc = crc32(p->crc, buf, (uInt)n);
    p->chunk_left -= (png_uint_32)n;
}

/* Reads what is left of the chunk's data and checks its CRC. */
static void pngl_chunk_finish(png_structp p)
{
    png_byte buf[1024];
    while (p->chunk_left != 0) {
        png_size_t n = p->chunk_left < sizeof buf ? p->chunk_left : sizeof buf;
        pngl_chunk_read(p, buf, n);
    }
    pngl_read_raw(p, buf, 4);
    if (pngl_get32(buf) != (png_uint_32)(p->crc & 0xffffffffUL))
        png_chunk_error(p, "CRC error");
}

/* The whole data of the current chunk in p->chunk_data (NUL-terminated),
 * CRC checked; returns its length. */
static png_uint_32 pngl_chunk_read_all(png_structp p)
{
    png_uint_32 len = p->chunk_left;
    png_size_t have = 0, cap = 0;

    free(p->chunk_data);
    p->chunk_data = NULL;
    for (;;) {
        png_size_t want = len - have;
        if (want > 65536)
            want = 65536;
        if (have + want + 1 > cap) {
            png_size_t ncap = cap ? cap * 2 : 256;
            png_bytep np;
            if (ncap < have + want + 1)
                ncap = have + want + 1;
            if (ncap > (png_size_t)len + 1)
                ncap = (png_size_t)len + 1;
            np = (png_bytep)realloc(p->chunk_data, ncap);
            if (np == NULL)
                png_error(p, "Out of memory");
            p->chunk_data = np;
            cap = ncap;
        }
        if (want == 0)
            break;
        pngl_chunk_read(p, p->chunk_data + have, want);
        have += want;
    }
    p->chunk_data[len] = 0;
    pngl_chunk_finish(p);
    return len;
}

/* ---------------------------------------------------------------- header chunks */

static void pngl_handle_IHDR(png_structp p, png_infop info)
{
    png_bytep d;
    png_uint_32 w, h;
    int bd, ct, ok;
    pngl_u64 rowbytes;

    if (p->mode & PNGL_HAVE_IHDR)
        png_chunk_error(p, "out of place");
    if (p->chunk_left != 13)
        png_chunk_error(p, "invalid length");
    pngl_chunk_read_all(p);
    d = p->chunk_data;
    w = pngl_get32(d);
    h = pngl_get32(d + 4);
    bd = d[8];
    ct = d[9];
    if (w == 0)
        png_error(p, "Image width is zero in IHDR");
    if (h == 0)
        png_error(p, "Image height is zero in IHDR");
    if (w > PNG_UINT_31_MAX)
        png_error(p, "Invalid image width in IHDR");
    if (h > PNG_UINT_31_MAX)
        png_error(p, "Invalid image height in IHDR");
    if (w > p->user_width_max)
        png_error(p, "Image width exceeds user limit in IHDR");
    if (h > p->user_height_max)
        png_error(p, "Image height exceeds user limit in IHDR");
    if (bd != 1 && bd != 2 && bd != 4 && bd != 8 && bd != 16)
        png_error(p, "Invalid bit depth in IHDR");
    if (ct != 0 && ct != 2 && ct != 3 && ct != 4 && ct != 6)
        png_error(p, "Invalid color type in IHDR");
    ok = ct == 0 || (ct == 3 ? bd <= 8 : bd >= 8);
    if (!ok)
        png_error(p, "Invalid color type/bit depth combination in IHDR");
    if (d[10] != PNG_COMPRESSION_TYPE_BASE)
        png_error(p, "Unknown compression method in IHDR");
    if (d[11] != PNG_FILTER_TYPE_BASE)
        png_error(p, "Unknown filter method in IHDR");
    if (d[12] > PNG_INTERLACE_ADAM7)
        png_error(p, "Unknown interlace method in IHDR");

    p->width = w;
    p->height = h;
    p->bit_depth = (png_byte)bd;
    p->color_type = (png_byte)ct;
    p->interlace = d[12];
    p->channels = (png_byte)(ct == 2 ? 3 : ct == 4 ? 2 : ct == 6 ? 4 : 1);
    /* the widest row any transform makes is 8 bytes a pixel */
    rowbytes = (pngl_u64)w * 8;
    if (rowbytes > PNG_UINT_31_MAX - 64 || (pngl_u64)h * sizeof(png_bytep) > PNG_UINT_31_MAX)
        png_error(p, "Image size is too large for this architecture");

    info->width = w;
    info->height = h;
    info->bit_depth = (png_byte)bd;
    info->color_type = (png_byte)ct;
    info->interlace_type = d[12];
    info->compression_type = d[10];
    info->filter_type = d[11];
    info->channels = p->channels;
    info->pixel_depth = (png_byte)(bd * p->channels);
    info->rowbytes = (png_size_t)(((pngl_u64)w * info->pixel_depth + 7) / 8);
    p->mode |= PNGL_HAVE_IHDR;
}

static void pngl_handle_PLTE(png_structp p, png_infop info)
{
    png_uint_32 len, n, i;

    if ((p->mode & (PNGL_HAVE_PLTE | PNGL_HAVE_IDAT)) || (p->seen & (PNG_INFO_tRNS | PNG_INFO_bKGD | PNG_INFO_hIST)))
        png_chunk_error(p, "out of place");
    if (!(p->color_type & PNG_COLOR_MASK_COLOR))
        png_chunk_error(p, "not allowed in a grayscale image");
    len = p->chunk_left;
    n = len / 3;
    if (len % 3 != 0 || n == 0 || n > PNG_MAX_PALETTE_LENGTH)
        png_chunk_error(p, "Invalid palette length");
    if (p->color_type == PNG_COLOR_TYPE_PALETTE && n > (1u << p->bit_depth))
        png_chunk_error(p, "more entries than the bit depth allows");
    pngl_chunk_read_all(p);
    memset(info->palette, 0, sizeof info->palette);
    for (i = 0; i < n; i++) {
        info->palette[i].red = p->chunk_data[3 * i];
        info->palette[i].green = p->chunk_data[3 * i + 1];
        info->palette[i].blue = p->chunk_data[3 * i + 2];
    }
    info->num_palette = (int)n;
    info->valid |= PNG_INFO_PLTE;
    p->num_palette = (int)n;
    p->mode |= PNGL_HAVE_PLTE;
}

static void pngl_handle_tRNS(png_structp p, png_infop info)
{
    png_uint_32 len = p->chunk_left;
    unsigned limit = p->bit_depth == 16 ? 65535u : (1u << p->bit_depth) - 1;
    png_bytep d;

    if ((p->mode & PNGL_HAVE_IDAT) || (p->seen & PNG_INFO_tRNS))
        png_chunk_error(p, "out of place");
    if (p->color_type & PNG_COLOR_MASK_ALPHA)
        png_chunk_error(p, "invalid with alpha channel");
    if (p->color_type == PNG_COLOR_TYPE_PALETTE) {
        if (!(p->mode & PNGL_HAVE_PLTE))
            png_chunk_error(p, "missing PLTE");
        if (len == 0 || len > (png_uint_32)p->num_palette)
            png_chunk_error(p, "invalid length");
    } else if (len != (p->color_type == PNG_COLOR_TYPE_GRAY ? 2u : 6u)) {
        png_chunk_error(p, "invalid length");
    }
    pngl_chunk_read_all(p);
    d = p->chunk_data;
    memset(&p->trans_color, 0, sizeof p->trans_color);
    memset(p->trans_alpha, 0, sizeof p->trans_alpha);
    if (p->color_type == PNG_COLOR_TYPE_PALETTE) {
        memcpy(p->trans_alpha, d, len);
        p->num_trans = (int)len;
    } else {
        if (p->color_type == PNG_COLOR_TYPE_GRAY) {
            p->trans_color.gray = (png_uint_16)pngl_get16(d);
        } else {
            p->trans_color.red = (png_uint_16)pngl_get16(d);
            p->trans_color.green = (png_uint_16)pngl_get16(d + 2);
            p->trans_color.blue = (png_uint_16)pngl_get16(d + 4);
        }
        if (p->trans_color.gray > limit || p->trans_color.red > limit || p->trans_color.green > limit
            || p->trans_color.blue > limit)
            png_chunk_error(p, "sample out of range for the bit depth");
        p->num_trans = 1;
    }
    memcpy(info->trans_alpha, p->trans_alpha, sizeof info->trans_alpha);
    info->trans_color = p->trans_color;
    info->num_trans = p->num_trans;
    info->valid |= PNG_INFO_tRNS;
    p->seen |= PNG_INFO_tRNS;
}

/* ---------------------------------------------------------------- text chunks */

void pngl_free_text(png_infop info)
{
    int i;
    for (i = 0; i < info->num_text; i++)
        free(info->text[i].key);  /* one block holds all four strings */
    free(info->text);
    info->text = NULL;
    info->num_text = info->max_text = 0;
}

static void pngl_add_text(png_structp p, png_infop info, int compression, const char *key, png_size_t key_len,
                          const char *text, png_size_t text_len, const char *lang, png_size_t lang_len,
                          const char *lang_key, png_size_t lang_key_len)
{
    png_textp t;
    char *block;
    int itxt = compression > 0;

    if (info->num_text == info->max_text) {
        int n = info->max_text ? info->max_text * 2 : 8;
        png_textp nt;
        if (n > 1 << 20)
            png_chunk_error(p, "too many text chunks");
        nt = (png_textp)realloc(info->text, (png_size_t)n * sizeof *nt);
        if (nt == NULL)
            png_error(p, "Out of memory");
        info->text = nt;
        info->max_text = n;
    }
    block = (char *)pngl_malloc(p, key_len + text_len + lang_len + lang_key_len + 4);
    t = &info->text[info->num_text++];
    memset(t, 0, sizeof *t);
    t->key = block;
    memcpy(t->key, key, key_len);
    t->key[key_len] = 0;
    t->text = t->key + key_len + 1;
    memcpy(t->text, text, text_len);
    t->text[text_len] = 0;
    if (itxt) {
        t->lang = t->text + text_len + 1;
        memcpy(t->lang, lang, lang_len);
        t->lang[lang_len] = 0;
        t->lang_key = t->lang + lang_len + 1;
        memcpy(t->lang_key, lang_key, lang_key_len);
        t->lang_key[lang_key_len] = 0;
        t->itxt_length = text_len;
    } else {
        t->text_length = text_len;
    }
    /* an empty text is stored as uncompressed, as libpng does */
    t->compression = text_len == 0 ? (itxt ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE) : compression;
}

/* Inflates a zlib stream into p->text_buf; returns the length. */
static png_size_t pngl_inflate_text(png_structp p, png_const_bytep in, png_size_t in_len)
{
    png_size_t have = 0, cap = 0;
    int r;

    if (p->zt_live) {
        inflateEnd(&p->zt);
        p->zt_live = 0;
    }
    memset(&p->zt, 0, sizeof p->zt);
    if (inflateInit(&p->zt) != Z_OK)
        png_error(p, "zlib initialisation failed");
    p->zt_live = 1;
    p->zt.next_in = (Bytef *)in;
    p->zt.avail_in = (uInt)in_len;
    do {
        if (have == cap) {
            png_size_t ncap = cap ? cap * 2 : 1024;
            png_bytep nb;
            if (cap >= PNGL_MAX_TEXT_BYTES)
                png_chunk_error(p, "text too long");
            if (ncap > PNGL_MAX_TEXT_BYTES)
                ncap = PNGL_MAX_TEXT_BYTES;
            nb = (png_bytep)realloc(p->text_buf, ncap + 1);
            if (nb == NULL)
                png_error(p, "Out of memory");
            p->text_buf = nb;
            cap = ncap;
        }
        p->zt.next_out = p->text_buf + have;
        p->zt.avail_out = (uInt)(cap - have);
        r = inflate(&p->zt, Z_NO_FLUSH);
        have = cap - p->zt.avail_out;
        if (r == Z_BUF_ERROR && p->zt.avail_in == 0)
            png_chunk_error(p, "truncated compressed text");
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            png_chunk_error(p, p->zt.msg ? p->zt.msg : "decompression error");
    } while (r != Z_STREAM_END);
    if (p->zt.avail_in != 0)
        png_chunk_error(p, "extra compressed data");
    inflateEnd(&p->zt);
    p->zt_live = 0;
    p->text_buf[have] = 0;
    return have;
}

/* Length of the NUL-terminated field at d[pos..len), or fails. */
static png_size_t pngl_field(png_structp p, png_const_bytep d, png_size_t pos, png_size_t len)
{
    const png_byte *z = pos < len ? (const png_byte *)memchr(d + pos, 0, len - pos) : NULL;
    if (z == NULL)
        png_chunk_error(p, "missing field separator");
    return (png_size_t)(z - (d + pos));
}

static void pngl_check_text(png_structp p, const char *text, png_size_t n)
{
    if (memchr(text, 0, n) != NULL)
        png_chunk_error(p, "null byte in text");
}

static void pngl_handle_text(png_structp p, png_infop info)
{
    png_size_t len = pngl_chunk_read_all(p);
    png_bytep d = p->chunk_data;
    png_size_t key_len = pngl_field(p, d, 0, len), pos = key_len + 1;
    const char *text;
    png_size_t text_len;

    if (key_len == 0 || key_len > 79)
        png_chunk_error(p, "invalid keyword length");
    if (pngl_is(p, "tEXt")) {
        text = (const char *)d + pos;
        text_len = len - pos;
        pngl_check_text(p, text, text_len);
        pngl_add_text(p, info, PNG_TEXT_COMPRESSION_NONE, (const char *)d, key_len, text, text_len, 0, 0, 0, 0);
    } else if (pngl_is(p, "zTXt")) {
        if (pos >= len || d[pos] != 0)
            png_chunk_error(p, "unknown compression method");
        text_len = pngl_inflate_text(p, d + pos + 1, len - pos - 1);
        pngl_check_text(p, (const char *)p->text_buf, text_len);
        pngl_add_text(p, info, PNG_TEXT_COMPRESSION_zTXt, (const char *)d, key_len, (const char *)p->text_buf,
                      text_len, 0, 0, 0, 0);
    } else {
        int compressed;
        png_size_t lang_pos, lang_len, lk_pos, lk_len;
        if (pos + 2 > len)
            png_chunk_error(p, "truncated");
        compressed = d[pos];
        if (compressed > 1 || d[pos + 1] != 0)
            png_chunk_error(p, "unknown compression method");
        lang_pos = pos + 2;
        lang_len = pngl_field(p, d, lang_pos, len);
        lk_pos = lang_pos + lang_len + 1;
        lk_len = pngl_field(p, d, lk_pos, len);
        pos = lk_pos + lk_len + 1;
        if (compressed) {
            text_len = pngl_inflate_text(p, d + pos, len - pos);
            text = (const char *)p->text_buf;
        } else {
            text = (const char *)d + pos;
            text_len = len - pos;
        }
        pngl_check_text(p, text, text_len);
        pngl_add_text(p, info, compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE,
                      (const char *)d, key_len, text, text_len, (const char *)d + lang_pos, lang_len,
                      (const char *)d + lk_pos, lk_len);
    }
}

/* ---------------------------------------------------------------- other chunks */

/* Ancillary chunks we check for place and size but do not keep. */
#define PNGL_BEFORE_PLTE 1  /* must precede PLTE and IDAT */
#define PNGL_AFTER_PLTE 2   /* must follow PLTE (when there is one) and precede IDAT */
#define PNGL_BEFORE_IDAT 3
#define PNGL_ANYWHERE 4

static const struct {
    char name[5];
    png_byte where;
    png_byte once;
    png_uint_32 flag;  /* PNG_INFO_* for single-instance chunks */
    int length;        /* exact data length, or 0 for any, -1 for one by colour type */
} pngl_ancillary[] = {
    {"gAMA", PNGL_BEFORE_PLTE, 1, PNG_INFO_gAMA, 4},  {"cHRM", PNGL_BEFORE_PLTE, 1, PNG_INFO_cHRM, 32},
    {"sRGB", PNGL_BEFORE_PLTE, 1, PNG_INFO_sRGB, 1},  {"iCCP", PNGL_BEFORE_PLTE, 1, PNG_INFO_iCCP, 0},
    {"sBIT", PNGL_BEFORE_PLTE, 1, PNG_INFO_sBIT, -1}, {"bKGD", PNGL_AFTER_PLTE, 1, PNG_INFO_bKGD, -1},
    {"hIST", PNGL_AFTER_PLTE, 1, PNG_INFO_hIST, -1},  {"pHYs", PNGL_BEFORE_IDAT, 1, PNG_INFO_pHYs, 9},
    {"oFFs", PNGL_BEFORE_IDAT, 1, PNG_INFO_oFFs, 9},  {"pCAL", PNGL_BEFORE_IDAT, 1, PNG_INFO_pCAL, 0},
    {"sCAL", PNGL_BEFORE_IDAT, 1, PNG_INFO_sCAL, 0},  {"sPLT", PNGL_BEFORE_IDAT, 0, 0, 0},
    {"tIME", PNGL_ANYWHERE, 1, PNG_INFO_tIME, 7},
};

static png_uint_32 pngl_length_by_type(png_structp p, png_uint_32 flag)
{
    static const png_byte sbit[7] = {1, 0, 3, 3, 2, 0, 4};
    static const png_byte bkgd[7] = {2, 0, 6, 1, 2, 0, 6};
    if (flag == PNG_INFO_sBIT)
        return sbit[p->color_type];
    if (flag == PNG_INFO_bKGD)
        return bkgd[p->color_type];
    return 2u * (png_uint_32)p->num_palette; /* hIST */
}

static void pngl_handle_other(png_structp p)
{
    size_t i;
    for (i = 0; i < sizeof pngl_ancillary / sizeof pngl_ancillary[0]; i++) {
        if (pngl_is(p, pngl_ancillary[i].name)) {
            png_uint_32 flag = pngl_ancillary[i].flag;
            int where = pngl_ancillary[i].where;
            if ((where != PNGL_ANYWHERE && (p->mode & PNGL_HAVE_IDAT))
                || (where == PNGL_BEFORE_PLTE && (p->mode & PNGL_HAVE_PLTE))
                || (pngl_ancillary[i].once && (p->seen & flag)))
                png_chunk_error(p, "out of place");
            if (where == PNGL_AFTER_PLTE && !(p->mode & PNGL_HAVE_PLTE)
                && (flag == PNG_INFO_hIST || p->color_type == PNG_COLOR_TYPE_PALETTE))
                png_chunk_error(p, "missing PLTE");
            if (pngl_ancillary[i].length > 0 && p->chunk_left != (png_uint_32)pngl_ancillary[i].length)
                png_chunk_error(p, "invalid length");
            if (pngl_ancillary[i].length < 0 && p->chunk_left != pngl_length_by_type(p, flag))
                png_chunk_error(p, "invalid length");
            p->seen |= flag;
            pngl_chunk_finish(p);
            return;
        }
    }
    if (!(p->chunk_name[0] & 0x20))
        png_chunk_error(p, "unknown critical chunk");
    pngl_chunk_finish(p);  /* unknown ancillary chunk: skipped, CRC still checked */
}

/* One chunk other than IDAT, in either part of the file. */
static void pngl_handle_chunk(png_structp p, png_infop info)
{
    if (pngl_is(p, "IHDR")) {
        pngl_handle_IHDR(p, info);
        return;
    }
    if (!(p->mode & PNGL_HAVE_IHDR))
        png_chunk_error(p, "missing IHDR");
    if (pngl_is(p, "PLTE"))
        pngl_handle_PLTE(p, info);
    else if (pngl_is(p, "tRNS"))
        pngl_handle_tRNS(p, info);
    else if (pngl_is(p, "tEXt") || pngl_is(p, "zTXt") || pngl_is(p, "iTXt"))
        pngl_handle_text(p, info);
    else if (pngl_is(p, "IEND"))
        png_chunk_error(p, "missing IDAT");
    else
        pngl_handle_other(p);
}

void pngl_read_info(png_structp p, png_infop info)
{
    png_byte sig[8];

    if (p->mode != 0)
        png_error(p, "png_read_png called twice");
    pngl_read_raw(p, sig, 8);
    if (memcmp(sig, pngl_signature, 8) != 0) {
        if (memcmp(sig, pngl_signature, 4) != 0)
            png_error(p, "Not a PNG file");
        png_error(p, "PNG file corrupted by ASCII conversion");
    }
    for (;;) {
        pngl_chunk_begin(p);
        if (pngl_is(p, "IDAT")) {
            if (!(p->mode & PNGL_HAVE_IHDR))
                png_chunk_error(p, "missing IHDR");
            if (p->color_type == PNG_COLOR_TYPE_PALETTE && !(p->mode & PNGL_HAVE_PLTE))
                png_error(p, "Missing PLTE before IDAT");
            p->mode |= PNGL_HAVE_IDAT;
            return;  /* its data is read by the image decoder */
        }
        pngl_handle_chunk(p, info);
    }
}

void pngl_read_end(png_structp p, png_infop info)
{
    for (;;) {
        pngl_chunk_begin(p);
        if (pngl_is(p, "IDAT")) {
            if (p->mode & PNGL_AFTER_IDAT)
                png_error(p, "Too many IDATs found");
            if (p->chunk_left != 0)
                png_error(p, "Extra compressed data");
            pngl_chunk_finish(p);
            continue;
        }
        p->mode |= PNGL_AFTER_IDAT;
        if (pngl_is(p, "IEND")) {
            if (p->chunk_left != 0)
                png_chunk_error(p, "invalid length");
            pngl_chunk_finish(p);
            p->mode |= PNGL_HAVE_IEND;
            return;
        }
        pngl_handle_chunk(p, info);
    }
}

/* ---------------------------------------------------------------- image data */

/* Next piece of the IDAT run into the inflater's input. */
static void pngl_idat_fill(png_structp p)
{
    png_size_t n;
    while (p->chunk_left == 0) {
        pngl_chunk_finish(p);
        pngl_chunk_begin(p);
        if (!pngl_is(p, "IDAT"))
            png_error(p, "Not enough image data");
    }
    n = p->chunk_left < sizeof p->idat_buf ? p->chunk_left : sizeof p->idat_buf;
    pngl_chunk_read(p, p->idat_buf, n);
    p->zs.next_in = p->idat_buf;
    p->zs.avail_in = (uInt)n;
}

static void pngl_idat_inflate(png_structp p, png_bytep out, png_size_t n)
{
    p->zs.next_out = out;
    p->zs.avail_out = (uInt)n;
    while (p->zs.avail_out != 0) {
        int r;
        if (p->zs_ended)
            png_error(p, "Not enough image data");
        if (p->zs.avail_in == 0)
            pngl_idat_fill(p);
        r = inflate(&p->zs, Z_NO_FLUSH);
        if (r == Z_STREAM_END)
            p->zs_ended = 1;
        else if (r != Z_OK && r != Z_BUF_ERROR)
            png_error(p, p->zs.msg ? p->zs.msg : "Decompression error");
    }
}

/* After the last row: the zlib stream must end (its checksum verified)
 * exactly where the IDAT run's data does. */
static void pngl_idat_finish(png_structp p)
{
    while (!p->zs_ended) {
        png_byte extra;
        int r;
        if (p->zs.avail_in == 0)
            pngl_idat_fill(p);
        p->zs.next_out = &extra;
        p->zs.avail_out = 1;
        r = inflate(&p->zs, Z_NO_FLUSH);
        if (p->zs.avail_out == 0)
            png_error(p, "Extra compressed data");
        if (r == Z_STREAM_END)
            p->zs_ended = 1;
        else if (r != Z_OK && r != Z_BUF_ERROR)
            png_error(p, p->zs.msg ? p->zs.msg : "Decompression error");
    }
    if (p->zs.avail_in != 0 || p->chunk_left != 0)
        png_error(p, "Extra compressed data");
    pngl_chunk_finish(p);
}

static png_byte pngl_paeth(png_byte a, png_byte b, png_byte c)
{
    int pa = abs((int)b - c), pb = abs((int)a - c), pc = abs((int)a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

/* Undoes the row's filter in place; row[0] is the filter type, prev the
 * previous row of the pass (zeros for its first row). */
static void pngl_unfilter(png_structp p, png_bytep row, png_const_bytep prev, png_size_t n, png_size_t bpp)
{
    png_bytep x = row + 1;
    png_const_bytep b = prev + 1;
    png_size_t i;

    switch (row[0]) {
    case 0:
        break;
    case 1:
        for (i = bpp; i < n; i++)
            x[i] = (png_byte)(x[i] + x[i - bpp]);
        break;
    case 2:
        for (i = 0; i < n; i++)
            x[i] = (png_byte)(x[i] + b[i]);
        break;
    case 3:
        for (i = 0; i < n; i++)
            x[i] = (png_byte)(x[i] + (((i >= bpp ? x[i - bpp] : 0) + b[i]) >> 1));
        break;
    case 4:
        for (i = 0; i < n; i++)
            x[i] = (png_byte)(x[i] + pngl_paeth(i >= bpp ? x[i - bpp] : 0, b[i], i >= bpp ? b[i - bpp] : 0));
        break;
    default:
        png_error(p, "bad adaptive filter value");
    }
}

/* What the transforms make of a pixel. */
typedef struct {
    int pal_expand, pal_alpha;   /* palette index to RGB, with alpha from tRNS */
    int trns_alpha;              /* gray/RGB: alpha from the tRNS colour */
    unsigned gray_scale;         /* low-depth gray scaled to 8 bits */
    int drop_alpha, shift, bgr, swap;
    int bd, ch;                  /* output depth and channels */
    int plain;                   /* whole bytes a sample, pixels copied as they are but for bgr/swap */
} pngl_format;

static void pngl_plan(png_structp p, png_infop info, int transforms, pngl_format *f)
{
    int ct = p->color_type, bd = p->bit_depth, expand = (transforms & PNG_TRANSFORM_EXPAND) != 0;

    memset(f, 0, sizeof *f);
    f->gray_scale = 1;
    if (expand && ct == PNG_COLOR_TYPE_PALETTE) {
        f->pal_expand = 1;
        f->pal_alpha = p->num_trans > 0;
        ct = f->pal_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        bd = 8;
    } else if (expand) {
        if (bd < 8) {
            f->gray_scale = 255u / ((1u << bd) - 1);
            bd = 8;
        }
        if (p->num_trans > 0) {
            f->trns_alpha = 1;
            ct |= PNG_COLOR_MASK_ALPHA;
        }
    }
    if (expand)
        info->num_trans = 0;
    if ((transforms & PNG_TRANSFORM_STRIP_ALPHA)) {
        f->drop_alpha = (ct & PNG_COLOR_MASK_ALPHA) != 0;
        ct &= ~PNG_COLOR_MASK_ALPHA;
        info->num_trans = 0;
    }
    if ((transforms & PNG_TRANSFORM_STRIP_16) && bd == 16) {
        f->shift = 8;
        bd = 8;
    }
    if ((transforms & PNG_TRANSFORM_PACKING) && bd < 8)
        bd = 8;
    f->ch = ct == PNG_COLOR_TYPE_RGB ? 3 : ct == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : ct == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    f->bgr = (transforms & PNG_TRANSFORM_BGR) && f->ch >= 3;
    f->swap = (transforms & PNG_TRANSFORM_SWAP_ENDIAN) && bd == 16;
    f->bd = bd;
    f->plain = p->bit_depth >= 8 && !f->pal_expand && !f->trns_alpha && !f->drop_alpha && !f->shift;

    info->color_type = (png_byte)ct;
    info->bit_depth = (png_byte)bd;
    info->channels = (png_byte)f->ch;
    info->pixel_depth = (png_byte)(bd * f->ch);
    info->rowbytes = (png_size_t)(((pngl_u64)p->width * info->pixel_depth + 7) / 8);
}

/* pngl_store for pixels that keep their bytes: a copy, then the byte swaps. */
static void pngl_store_plain(png_structp p, const pngl_format *f, png_const_bytep raw, png_uint_32 n,
                             png_uint_32 x0, png_uint_32 dx, png_bytep dst)
{
    png_size_t ps = (png_size_t)p->channels * (p->bit_depth / 8), i, k, step = ps * dx;
    png_bytep o = dst + (png_size_t)x0 * ps;

    if (p->color_type == PNG_COLOR_TYPE_PALETTE)
        for (i = 0; i < n; i++)
            if (raw[i] >= p->num_palette)
                png_error(p, "palette index exceeding num_palette");
    if (dx == 1)
        memcpy(o, raw, n * ps);
    else
        for (i = 0; i < n; i++)
            memcpy(o + i * step, raw + i * ps, ps);
    if (f->bgr) {
        png_size_t s = p->bit_depth / 8;  /* bytes a sample: swap sample 0 and 2 */
        for (i = 0; i < n; i++)
            for (k = 0; k < s; k++) {
                png_bytep q = o + i * step + k;
                png_byte t = q[0];
                q[0] = q[2 * s];
                q[2 * s] = t;
            }
    }
    if (f->swap)
        for (i = 0; i < n; i++)
            for (k = 0; k < ps; k += 2) {
                png_bytep q = o + i * step + k;
                png_byte t = q[0];
                q[0] = q[1];
                q[1] = t;
            }
}

/* Stores the n pixels of one unfiltered pass row (raw, at the file's format)
 * at columns x0, x0 + dx, ... of dst. */
static void pngl_store(png_structp p, png_infop info, const pngl_format *f, png_const_bytep raw, png_uint_32 n,
                       png_uint_32 x0, png_uint_32 dx, png_bytep dst)
{
    int bd = p->bit_depth, sch = p->channels, ct = p->color_type, c, nv;
    unsigned mask = bd < 8 ? (1u << bd) - 1 : 0, amax = bd == 16 ? 65535u : 255u;
    png_uint_32 i, x = x0;
    unsigned v[4];

    if (f->plain) {
        pngl_store_plain(p, f, raw, n, x0, dx, dst);
        return;
    }
    for (i = 0; i < n; i++, x += dx) {
        if (bd < 8) {
            png_size_t bit = (png_size_t)i * bd;
            v[0] = (raw[bit >> 3] >> (8 - bd - (bit & 7))) & mask;
        } else if (bd == 8) {
            for (c = 0; c < sch; c++)
                v[c] = raw[(png_size_t)i * sch + c];
        } else {
            for (c = 0; c < sch; c++)
                v[c] = pngl_get16(raw + ((png_size_t)i * sch + c) * 2);
        }
        nv = sch;
        if (ct == PNG_COLOR_TYPE_PALETTE) {
            unsigned idx = v[0];
            if ((int)idx >= p->num_palette)
                png_error(p, "palette index exceeding num_palette");
            if (f->pal_expand) {
                v[0] = info->palette[idx].red;
                v[1] = info->palette[idx].green;
                v[2] = info->palette[idx].blue;
                nv = 3;
                if (f->pal_alpha)
                    v[nv++] = (int)idx < p->num_trans ? p->trans_alpha[idx] : 255u;
            }
        } else {
            if (f->trns_alpha) {
                int clear = ct == PNG_COLOR_TYPE_GRAY
                    ? v[0] == p->trans_color.gray
                    : v[0] == p->trans_color.red && v[1] == p->trans_color.green && v[2] == p->trans_color.blue;
                v[nv++] = clear ? 0 : amax;
            }
            v[0] *= f->gray_scale;
        }
        if (f->drop_alpha)
            nv--;
        if (f->shift)
            for (c = 0; c < nv; c++)
                v[c] >>= f->shift;
        if (f->bgr) {
            unsigned t = v[0];
            v[0] = v[2];
            v[2] = t;
        }
        if (f->bd == 8) {
            png_bytep o = dst + (png_size_t)x * nv;
            for (c = 0; c < nv; c++)
                o[c] = (png_byte)v[c];
        } else if (f->bd == 16) {
            png_bytep o = dst + (png_size_t)x * nv * 2;
            for (c = 0; c < nv; c++) {
                o[2 * c + f->swap] = (png_byte)(v[c] >> 8);
                o[2 * c + 1 - f->swap] = (png_byte)v[c];
            }
        } else {
            png_size_t bit = (png_size_t)x * f->bd;
            dst[bit >> 3] |= (png_byte)(v[0] << (8 - f->bd - (bit & 7)));
        }
    }
}

static const png_byte pngl_adam7[7][4] = {  /* x0, y0, dx, dy */
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};

void pngl_read_image(png_structp p, png_infop info, int transforms)
{
    pngl_format f;
    int pass, passes = p->interlace ? 7 : 1;
    png_size_t bpp = (p->bit_depth * p->channels + 7) / 8;
    png_size_t full = (png_size_t)(((pngl_u64)p->width * p->bit_depth * p->channels + 7) / 8);
    png_uint_32 y;

    pngl_plan(p, info, transforms, &f);
    info->row_pointers = (png_bytepp)pngl_calloc(p, (png_size_t)p->height * sizeof(png_bytep));
    p->row_cur = (png_bytep)pngl_malloc(p, full + 1);
    p->row_prev = (png_bytep)pngl_malloc(p, full + 1);
    memset(&p->zs, 0, sizeof p->zs);
    if (inflateInit(&p->zs) != Z_OK)
        png_error(p, "zlib initialisation failed");
    p->zs_live = 1;

    for (pass = 0; pass < passes; pass++) {
        png_uint_32 x0 = 0, y0 = 0, dx = 1, dy = 1, pw, ph;
        png_size_t bytes;
        if (p->interlace) {
            x0 = pngl_adam7[pass][0];
            y0 = pngl_adam7[pass][1];
            dx = pngl_adam7[pass][2];
            dy = pngl_adam7[pass][3];
        }
        pw = p->width > x0 ? (p->width - x0 + dx - 1) / dx : 0;
        ph = p->height > y0 ? (p->height - y0 + dy - 1) / dy : 0;
        if (pw == 0 || ph == 0)
            continue;  /* an empty pass has no rows at all */
        bytes = (png_size_t)(((pngl_u64)pw * p->bit_depth * p->channels + 7) / 8);
        memset(p->row_prev, 0, bytes + 1);
        for (y = y0; y < p->height; y += dy) {
            png_bytep t;
            pngl_idat_inflate(p, p->row_cur, bytes + 1);
            pngl_unfilter(p, p->row_cur, p->row_prev, bytes, bpp);
            if (info->row_pointers[y] == NULL)
                info->row_pointers[y] = (png_bytep)pngl_calloc(p, info->rowbytes);
            pngl_store(p, info, &f, p->row_cur + 1, pw, x0, dx, info->row_pointers[y]);
            t = p->row_prev;
            p->row_prev = p->row_cur;
            p->row_cur = t;
        }
    }
    pngl_idat_finish(p);
    inflateEnd(&p->zs);
    p->zs_live = 0;
    info->valid |= PNG_INFO_IDAT;
}

void pngl_release(png_structp p)
{
    if (p->zs_live)
        inflateEnd(&p->zs);
    if (p->zt_live)
        inflateEnd(&p->zt);
    p->zs_live = p->zt_live = 0;
    free(p->chunk_data);
    free(p->text_buf);
    free(p->row_cur);
    free(p->row_prev);
    p->chunk_data = p->text_buf = p->row_cur = p->row_prev = NULL;
}
