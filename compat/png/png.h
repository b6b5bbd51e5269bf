/* png.h - a PNG reader with the libpng 1.5 read interface
 *
 * What it is: a strict, complete PNG decoder (every colour type and bit depth,
 * Adam7 interlace, all five filters, CRC of every chunk, chunk order rules,
 * tEXt/zTXt/iTXt, PLTE, tRNS) behind the names, types and constants of
 * libpng 1.5's one-call read interface. Inflate is zlib's.
 *
 * Usage:
 *     png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
 *     png_infop info = png_create_info_struct(png);
 *     if (setjmp(png_jmpbuf(png))) { png_destroy_read_struct(&png, &info, 0); fail; }
 *     png_init_io(png, fp);
 *     png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR, 0);
 *     png_bytepp rows = png_get_rows(png, info);
 *
 * Transforms of png_read_png: IDENTITY, PACKING, BGR, EXPAND, STRIP_16,
 * STRIP_ALPHA and SWAP_ENDIAN; any other bit is an error. After the read the
 * info getters describe the transformed rows (bit depth, colour type,
 * channels, row bytes), as libpng's do.
 *
 * Failure: every damaged or unsupported input (bad signature, CRC mismatch in
 * any chunk, chunk out of order, truncated file, corrupt or short or overlong
 * image data, palette index past the palette, dimensions past the user limits
 * of 1000000) calls png_error: the error handler (by default a message
 * "libpng error: ..." on standard error) and then a long jump to the caller's
 * png_jmpbuf. Without a png_jmpbuf the program aborts. Memory comes from
 * malloc and is released by png_destroy_read_struct, also after an error.
 */
#ifndef PNG_H
#define PNG_H

#include <limits.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#define PNG_LIBPNG_VER_STRING "1.5.2"
#define PNG_LIBPNG_VER_MAJOR 1
#define PNG_LIBPNG_VER_MINOR 5
#define PNG_LIBPNG_VER_RELEASE 2
#define PNG_LIBPNG_VER 10502

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#  define PNG_NORETURN __attribute__((__noreturn__))
#else
#  define PNG_NORETURN
#endif

typedef unsigned char png_byte;
typedef unsigned short png_uint_16;
typedef short png_int_16;
#if defined(INT_MAX) && (INT_MAX > 0x7ffffffeL)
typedef unsigned int png_uint_32;
typedef int png_int_32;
#else
typedef unsigned long png_uint_32;
typedef long png_int_32;
#endif
typedef size_t png_size_t;
typedef png_size_t png_alloc_size_t;

typedef void *png_voidp;
typedef const void *png_const_voidp;
typedef png_byte *png_bytep;
typedef const png_byte *png_const_bytep;
typedef png_byte **png_bytepp;
typedef png_uint_32 *png_uint_32p;
typedef png_int_32 *png_int_32p;
typedef png_uint_16 *png_uint_16p;
typedef char *png_charp;
typedef const char *png_const_charp;
typedef char **png_charpp;
typedef FILE *png_FILE_p;

typedef struct png_struct_def png_struct;
typedef png_struct *png_structp;
typedef const png_struct *png_const_structp;
typedef png_struct **png_structpp;

typedef struct png_info_def png_info;
typedef png_info *png_infop;
typedef const png_info *png_const_infop;
typedef png_info **png_infopp;

typedef struct png_color_struct {
    png_byte red;
    png_byte green;
    png_byte blue;
} png_color;
typedef png_color *png_colorp;
typedef const png_color *png_const_colorp;
typedef png_color **png_colorpp;

typedef struct png_color_16_struct {
    png_byte index;     /* palette index, when used as a palette colour */
    png_uint_16 red;
    png_uint_16 green;
    png_uint_16 blue;
    png_uint_16 gray;
} png_color_16;
typedef png_color_16 *png_color_16p;
typedef const png_color_16 *png_const_color_16p;
typedef png_color_16 **png_color_16pp;

/* One text chunk. tEXt and zTXt entries have text_length set, itxt_length 0
 * and no language; iTXt entries have itxt_length set, text_length 0, and lang
 * and lang_key (possibly empty strings). All strings are NUL-terminated. */
typedef struct png_text_struct {
    int compression;        /* PNG_TEXT_COMPRESSION_* or PNG_ITXT_COMPRESSION_* */
    png_charp key;
    png_charp text;
    png_size_t text_length;
    png_size_t itxt_length;
    png_charp lang;
    png_charp lang_key;
} png_text;
typedef png_text *png_textp;
typedef const png_text *png_const_textp;
typedef png_text **png_textpp;

typedef void (*png_error_ptr)(png_structp, png_const_charp);
typedef void (*png_longjmp_ptr)(jmp_buf, int);

#define PNG_TEXT_COMPRESSION_NONE_WR -3
#define PNG_TEXT_COMPRESSION_zTXt_WR -2
#define PNG_TEXT_COMPRESSION_NONE    -1
#define PNG_TEXT_COMPRESSION_zTXt     0
#define PNG_ITXT_COMPRESSION_NONE     1
#define PNG_ITXT_COMPRESSION_zTXt     2
#define PNG_TEXT_COMPRESSION_LAST     3

#define PNG_UINT_31_MAX ((png_uint_32)0x7fffffffL)
#define PNG_UINT_32_MAX ((png_uint_32)(-1))
#define PNG_SIZE_MAX ((png_size_t)(-1))
#define PNG_USER_WIDTH_MAX 1000000L
#define PNG_USER_HEIGHT_MAX 1000000L
#define PNG_MAX_PALETTE_LENGTH 256

#define PNG_COLOR_MASK_PALETTE 1
#define PNG_COLOR_MASK_COLOR   2
#define PNG_COLOR_MASK_ALPHA   4

#define PNG_COLOR_TYPE_GRAY 0
#define PNG_COLOR_TYPE_PALETTE (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE)
#define PNG_COLOR_TYPE_RGB (PNG_COLOR_MASK_COLOR)
#define PNG_COLOR_TYPE_RGB_ALPHA (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_ALPHA)
#define PNG_COLOR_TYPE_GRAY_ALPHA (PNG_COLOR_MASK_ALPHA)
#define PNG_COLOR_TYPE_RGBA PNG_COLOR_TYPE_RGB_ALPHA
#define PNG_COLOR_TYPE_GA PNG_COLOR_TYPE_GRAY_ALPHA

#define PNG_COMPRESSION_TYPE_BASE 0
#define PNG_COMPRESSION_TYPE_DEFAULT PNG_COMPRESSION_TYPE_BASE
#define PNG_FILTER_TYPE_BASE 0
#define PNG_INTRAPIXEL_DIFFERENCING 64
#define PNG_FILTER_TYPE_DEFAULT PNG_FILTER_TYPE_BASE
#define PNG_INTERLACE_NONE 0
#define PNG_INTERLACE_ADAM7 1
#define PNG_INTERLACE_LAST 2

/* flags of png_get_valid */
#define PNG_INFO_gAMA 0x0001
#define PNG_INFO_sBIT 0x0002
#define PNG_INFO_cHRM 0x0004
#define PNG_INFO_PLTE 0x0008
#define PNG_INFO_tRNS 0x0010
#define PNG_INFO_bKGD 0x0020
#define PNG_INFO_hIST 0x0040
#define PNG_INFO_pHYs 0x0080
#define PNG_INFO_oFFs 0x0100
#define PNG_INFO_tIME 0x0200
#define PNG_INFO_pCAL 0x0400
#define PNG_INFO_sRGB 0x0800
#define PNG_INFO_iCCP 0x1000
#define PNG_INFO_sPLT 0x2000
#define PNG_INFO_sCAL 0x4000
#define PNG_INFO_IDAT 0x8000

/* transforms of png_read_png */
#define PNG_TRANSFORM_IDENTITY       0x0000
#define PNG_TRANSFORM_STRIP_16       0x0001  /* keep the high byte of 16-bit samples */
#define PNG_TRANSFORM_STRIP_ALPHA    0x0002  /* drop the alpha channel */
#define PNG_TRANSFORM_PACKING        0x0004  /* samples of 1, 2 or 4 bits become bytes */
#define PNG_TRANSFORM_PACKSWAP       0x0008  /* not supported */
#define PNG_TRANSFORM_EXPAND         0x0010  /* palette to RGB, gray to 8 bits, tRNS to alpha */
#define PNG_TRANSFORM_INVERT_MONO    0x0020  /* not supported */
#define PNG_TRANSFORM_SHIFT          0x0040  /* not supported */
#define PNG_TRANSFORM_BGR            0x0080  /* RGB to BGR, RGBA to BGRA */
#define PNG_TRANSFORM_SWAP_ALPHA     0x0100  /* not supported */
#define PNG_TRANSFORM_SWAP_ENDIAN    0x0200  /* 16-bit samples little-endian */
#define PNG_TRANSFORM_INVERT_ALPHA   0x0400  /* not supported */
#define PNG_TRANSFORM_STRIP_FILLER   0x0800  /* not supported */
#define PNG_TRANSFORM_STRIP_FILLER_BEFORE PNG_TRANSFORM_STRIP_FILLER
#define PNG_TRANSFORM_STRIP_FILLER_AFTER 0x1000  /* not supported */
#define PNG_TRANSFORM_GRAY_TO_RGB    0x2000  /* not supported */

/* Creates the read structure. user_png_ver must name a 1.5 release ("1.5.2"
 * or any 1.5.x); another version gets a warning and a null result, as does a
 * failed allocation. Null handlers select the default ones. */
png_structp png_create_read_struct(png_const_charp user_png_ver, png_voidp error_ptr,
                                   png_error_ptr error_fn, png_error_ptr warn_fn);
/* Null when png_ptr is null or memory runs out. */
png_infop png_create_info_struct(png_structp png_ptr);
/* Frees both structures and everything read into them; sets the pointers to
 * null. Any argument may be null. */
void png_destroy_read_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr,
                             png_infopp end_info_ptr_ptr);
/* The stream png_read_png reads from (opened "rb"; the caller closes it). */
void png_init_io(png_structp png_ptr, png_FILE_p fp);
/* Reads the whole file up to IEND: header, palette, transparency, text before
 * and after the image data, and the rows (owned by info_ptr). */
void png_read_png(png_structp png_ptr, png_infop info_ptr, int transforms, png_voidp params);

png_bytepp png_get_rows(png_const_structp png_ptr, png_const_infop info_ptr);
/* Returns 1 and stores the fields whose pointers are not null; 0 for null
 * structures. */
png_uint_32 png_get_IHDR(png_structp png_ptr, png_infop info_ptr, png_uint_32 *width,
                         png_uint_32 *height, int *bit_depth, int *color_type,
                         int *interlace_method, int *compression_method, int *filter_method);
png_uint_32 png_get_image_width(png_const_structp png_ptr, png_const_infop info_ptr);
png_uint_32 png_get_image_height(png_const_structp png_ptr, png_const_infop info_ptr);
png_byte png_get_bit_depth(png_const_structp png_ptr, png_const_infop info_ptr);
png_byte png_get_color_type(png_const_structp png_ptr, png_const_infop info_ptr);
png_byte png_get_channels(png_const_structp png_ptr, png_const_infop info_ptr);
png_byte png_get_interlace_type(png_const_structp png_ptr, png_const_infop info_ptr);
png_size_t png_get_rowbytes(png_const_structp png_ptr, png_const_infop info_ptr);
/* The PNG_INFO_* bits of flag that the file had. */
png_uint_32 png_get_valid(png_const_structp png_ptr, png_const_infop info_ptr, png_uint_32 flag);
/* Number of text entries (in file order); *text_ptr and *num_text set when
 * there are any, *num_text set to 0 when there are none. */
png_uint_32 png_get_text(png_structp png_ptr, png_infop info_ptr, png_textp *text_ptr,
                         int *num_text);
/* PNG_INFO_PLTE and the palette when the file has one, else 0. */
png_uint_32 png_get_PLTE(png_structp png_ptr, png_infop info_ptr, png_colorp *palette,
                         int *num_palette);
/* PNG_INFO_tRNS when the file has transparency, else 0. A palette image
 * gives the alpha of its first num_trans entries; gray and RGB images give
 * the transparent colour in *trans_color and a null *trans_alpha. */
png_uint_32 png_get_tRNS(png_structp png_ptr, png_infop info_ptr, png_bytep *trans_alpha,
                         int *num_trans, png_color_16p *trans_color);

/* Refuse images wider or higher than these (default 1000000 each). */
void png_set_user_limits(png_structp png_ptr, png_uint_32 user_width_max,
                         png_uint_32 user_height_max);

/* Replaces the handlers (null selects the default one) and the pointer that
 * png_get_error_ptr returns. An error handler that returns is followed by
 * the default one, which does not. */
void png_set_error_fn(png_structp png_ptr, png_voidp error_ptr, png_error_ptr error_fn,
                      png_error_ptr warning_fn);
png_voidp png_get_error_ptr(png_const_structp png_ptr);

jmp_buf *png_set_longjmp_fn(png_structp png_ptr, png_longjmp_ptr longjmp_fn,
                            size_t jmp_buf_size);
#define png_jmpbuf(png_ptr) (*png_set_longjmp_fn((png_ptr), longjmp, sizeof(jmp_buf)))
void png_longjmp(png_structp png_ptr, int val) PNG_NORETURN;

void png_error(png_structp png_ptr, png_const_charp error_message) PNG_NORETURN;
void png_chunk_error(png_structp png_ptr, png_const_charp error_message) PNG_NORETURN;
void png_warning(png_structp png_ptr, png_const_charp warning_message);
void png_chunk_warning(png_structp png_ptr, png_const_charp warning_message);

#ifdef __cplusplus
}
#endif

#endif /* PNG_H */
