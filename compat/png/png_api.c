/* The libpng-style surface: structures, error handling, png_read_png and the
 * getters. The decoding itself is in png_read.c. */
#include "png_local.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#define PNGL_TRANSFORMS (PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA | PNG_TRANSFORM_PACKING \
                         | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR | PNG_TRANSFORM_SWAP_ENDIAN)

/* ---------------------------------------------------------------- errors */

static void pngl_default_error(png_structp p, png_const_charp msg) PNG_NORETURN;

static void pngl_default_error(png_structp p, png_const_charp msg)
{
    fprintf(stderr, "libpng error: %s\n", msg ? msg : "undefined");
    fflush(stderr);
    png_longjmp(p, 1);
}

static void pngl_default_warning(png_structp p, png_const_charp msg)
{
    (void)p;
    fprintf(stderr, "libpng warning: %s\n", msg ? msg : "undefined");
    fflush(stderr);
}

void png_longjmp(png_structp p, int val)
{
    if (p != NULL && p->longjmp_fn != NULL)
        p->longjmp_fn(p->jmpbuf, val);
    abort();  /* no recovery point: libpng aborts too */
}

void png_error(png_structp p, png_const_charp msg)
{
    if (p != NULL && p->error_fn != NULL)
        p->error_fn(p, msg);
    pngl_default_error(p, msg);  /* a handler that returns is not allowed to */
}

void png_warning(png_structp p, png_const_charp msg)
{
    if (p != NULL && p->warning_fn != NULL)
        p->warning_fn(p, msg);
    else
        pngl_default_warning(p, msg);
}

/* "IHDR: message", the chunk being read first. */
static void pngl_chunk_message(png_structp p, png_const_charp msg, char *buf, size_t size)
{
    snprintf(buf, size, "%.4s: %s", p != NULL && p->chunk_name[0] ? (const char *)p->chunk_name : "????",
             msg ? msg : "undefined");
}

void png_chunk_error(png_structp p, png_const_charp msg)
{
    char buf[256];
    pngl_chunk_message(p, msg, buf, sizeof buf);
    png_error(p, buf);
}

void png_chunk_warning(png_structp p, png_const_charp msg)
{
    char buf[256];
    pngl_chunk_message(p, msg, buf, sizeof buf);
    png_warning(p, buf);
}

jmp_buf *png_set_longjmp_fn(png_structp p, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size)
{
    if (p == NULL || jmp_buf_size != sizeof(jmp_buf))
        return NULL;
    p->longjmp_fn = longjmp_fn;
    return &p->jmpbuf;
}

void png_set_error_fn(png_structp p, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warning_fn)
{
    if (p == NULL)
        return;
    p->error_ptr = error_ptr;
    p->error_fn = error_fn;
    p->warning_fn = warning_fn;
}

png_voidp png_get_error_ptr(png_const_structp p)
{
    return p != NULL ? p->error_ptr : NULL;
}

void *pngl_malloc(png_structp p, png_size_t n)
{
    void *m = malloc(n ? n : 1);
    if (m == NULL)
        png_error(p, "Out of memory");
    return m;
}

void *pngl_calloc(png_structp p, png_size_t n)
{
    void *m = calloc(n ? n : 1, 1);
    if (m == NULL)
        png_error(p, "Out of memory");
    return m;
}

/* ---------------------------------------------------------------- structures */

/* Any 1.5 release: the same major and minor number, as libpng checks. */
static int pngl_version_ok(png_const_charp v)
{
    return v != NULL && strncmp(v, "1.5", 3) == 0 && (v[3] == '.' || v[3] == 0);
}

png_structp png_create_read_struct(png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,
                                   png_error_ptr warn_fn)
{
    png_structp p = (png_structp)calloc(1, sizeof *p);
    if (p == NULL)
        return NULL;
    p->error_ptr = error_ptr;
    p->error_fn = error_fn;
    p->warning_fn = warn_fn;
    p->user_width_max = PNG_USER_WIDTH_MAX;
    p->user_height_max = PNG_USER_HEIGHT_MAX;
    if (!pngl_version_ok(user_png_ver)) {
        char msg[96];
        snprintf(msg, sizeof msg, "Application built with libpng-%.20s but running with %s",
                 user_png_ver ? user_png_ver : "(null)", PNG_LIBPNG_VER_STRING);
        png_warning(p, msg);
        free(p);
        return NULL;
    }
    return p;
}

png_infop png_create_info_struct(png_structp p)
{
    if (p == NULL)
        return NULL;
    return (png_infop)calloc(1, sizeof(png_info));
}

static void pngl_free_info(png_infop info)
{
    png_uint_32 y;
    pngl_free_text(info);
    if (info->row_pointers != NULL) {
        for (y = 0; y < info->height; y++)
            free(info->row_pointers[y]);
        free(info->row_pointers);
    }
    free(info);
}

void png_destroy_read_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr, png_infopp end_info_ptr_ptr)
{
    if (info_ptr_ptr != NULL && *info_ptr_ptr != NULL) {
        pngl_free_info(*info_ptr_ptr);
        *info_ptr_ptr = NULL;
    }
    if (end_info_ptr_ptr != NULL && *end_info_ptr_ptr != NULL) {
        pngl_free_info(*end_info_ptr_ptr);
        *end_info_ptr_ptr = NULL;
    }
    if (png_ptr_ptr != NULL && *png_ptr_ptr != NULL) {
        pngl_release(*png_ptr_ptr);
        free(*png_ptr_ptr);
        *png_ptr_ptr = NULL;
    }
}

void png_init_io(png_structp p, png_FILE_p fp)
{
    if (p != NULL)
        p->fp = fp;
}

void png_set_user_limits(png_structp p, png_uint_32 user_width_max, png_uint_32 user_height_max)
{
    if (p == NULL)
        return;
    p->user_width_max = user_width_max;
    p->user_height_max = user_height_max;
}

void png_read_png(png_structp p, png_infop info, int transforms, png_voidp params)
{
    (void)params;
    if (p == NULL || info == NULL)
        return;
    if (transforms & ~PNGL_TRANSFORMS)
        png_error(p, "png_read_png: unsupported transform");
    pngl_read_info(p, info);
    pngl_read_image(p, info, transforms);
    pngl_read_end(p, info);
}

/* ---------------------------------------------------------------- getters */

png_bytepp png_get_rows(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->row_pointers : NULL;
}

png_uint_32 png_get_IHDR(png_structp p, png_infop info, png_uint_32 *width, png_uint_32 *height, int *bit_depth,
                         int *color_type, int *interlace_method, int *compression_method, int *filter_method)
{
    if (p == NULL || info == NULL)
        return 0;
    if (width != NULL)
        *width = info->width;
    if (height != NULL)
        *height = info->height;
    if (bit_depth != NULL)
        *bit_depth = info->bit_depth;
    if (color_type != NULL)
        *color_type = info->color_type;
    if (interlace_method != NULL)
        *interlace_method = info->interlace_type;
    if (compression_method != NULL)
        *compression_method = info->compression_type;
    if (filter_method != NULL)
        *filter_method = info->filter_type;
    return 1;
}

png_uint_32 png_get_image_width(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->width : 0;
}

png_uint_32 png_get_image_height(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->height : 0;
}

png_byte png_get_bit_depth(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->bit_depth : 0;
}

png_byte png_get_color_type(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->color_type : 0;
}

png_byte png_get_channels(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->channels : 0;
}

png_byte png_get_interlace_type(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->interlace_type : 0;
}

png_size_t png_get_rowbytes(png_const_structp p, png_const_infop info)
{
    return p != NULL && info != NULL ? info->rowbytes : 0;
}

png_uint_32 png_get_valid(png_const_structp p, png_const_infop info, png_uint_32 flag)
{
    return p != NULL && info != NULL ? info->valid & flag : 0;
}

png_uint_32 png_get_text(png_structp p, png_infop info, png_textp *text_ptr, int *num_text)
{
    if (p != NULL && info != NULL && info->num_text > 0) {
        if (text_ptr != NULL)
            *text_ptr = info->text;
        if (num_text != NULL)
            *num_text = info->num_text;
        return (png_uint_32)info->num_text;
    }
    if (num_text != NULL)
        *num_text = 0;
    return 0;
}

png_uint_32 png_get_PLTE(png_structp p, png_infop info, png_colorp *palette, int *num_palette)
{
    if (p == NULL || info == NULL || !(info->valid & PNG_INFO_PLTE) || palette == NULL)
        return 0;
    *palette = info->palette;
    if (num_palette != NULL)
        *num_palette = info->num_palette;
    return PNG_INFO_PLTE;
}

png_uint_32 png_get_tRNS(png_structp p, png_infop info, png_bytep *trans_alpha, int *num_trans,
                         png_color_16p *trans_color)
{
    png_uint_32 ret = 0;
    if (p == NULL || info == NULL || !(info->valid & PNG_INFO_tRNS))
        return 0;
    if (info->color_type == PNG_COLOR_TYPE_PALETTE) {
        if (trans_alpha != NULL) {
            *trans_alpha = info->trans_alpha;
            ret |= PNG_INFO_tRNS;
        }
        if (trans_color != NULL)
            *trans_color = &info->trans_color;
    } else {
        if (trans_color != NULL) {
            *trans_color = &info->trans_color;
            ret |= PNG_INFO_tRNS;
        }
        if (trans_alpha != NULL)
            *trans_alpha = NULL;
    }
    if (num_trans != NULL) {
        *num_trans = info->num_trans;
        ret |= PNG_INFO_tRNS;
    }
    return ret;
}
