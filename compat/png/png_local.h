/* Shared by the reader's own files: the two structures and the decoder's
 * entry points. Not part of the interface. */
#ifndef PNG_LOCAL_H
#define PNG_LOCAL_H

#include "png.h"
#include <zlib.h>

#define PNGL_MAX_TEXT_BYTES 8000000u  /* a text decompressed past this is refused */

/* chunk order bookkeeping (pngl_struct.mode) */
#define PNGL_HAVE_IHDR 0x01
#define PNGL_HAVE_PLTE 0x02
#define PNGL_HAVE_IDAT 0x04
#define PNGL_AFTER_IDAT 0x08
#define PNGL_HAVE_IEND 0x10

struct png_struct_def {
    jmp_buf jmpbuf;
    png_longjmp_ptr longjmp_fn;
    png_error_ptr error_fn;
    png_error_ptr warning_fn;
    png_voidp error_ptr;
    png_FILE_p fp;
    png_uint_32 user_width_max, user_height_max;

    /* chunk reader */
    unsigned mode;
    png_uint_32 seen;           /* PNG_INFO_* of the single-instance chunks met */
    png_byte chunk_name[5];
    png_uint_32 chunk_left;     /* data bytes of the current chunk not yet read */
    uLong crc;
    png_bytep chunk_data;       /* the current chunk's data, for chunks read whole */
    png_bytep text_buf;         /* inflated text */

    /* file header, as read */
    png_uint_32 width, height;
    png_byte bit_depth, color_type, interlace, channels;
    png_byte trans_alpha[PNG_MAX_PALETTE_LENGTH];
    int num_palette, num_trans;
    png_color_16 trans_color;

    /* image data */
    z_stream zs;                /* image data */
    int zs_live, zs_ended;
    z_stream zt;                /* compressed text */
    int zt_live;
    png_byte idat_buf[8192];
    png_bytep row_cur, row_prev;  /* one filtered row of a pass with its filter byte */
    int read_done;
};

struct png_info_def {
    png_uint_32 width, height;
    png_uint_32 valid;
    png_size_t rowbytes;
    png_byte bit_depth, color_type, interlace_type, compression_type, filter_type;
    png_byte channels, pixel_depth;
    png_color palette[PNG_MAX_PALETTE_LENGTH];
    int num_palette;
    png_byte trans_alpha[PNG_MAX_PALETTE_LENGTH];
    int num_trans;
    png_color_16 trans_color;
    png_textp text;
    int num_text, max_text;
    png_bytepp row_pointers;
};

/* png_read.c */
void pngl_read_info(png_structp p, png_infop info);
void pngl_read_image(png_structp p, png_infop info, int transforms);
void pngl_read_end(png_structp p, png_infop info);
void pngl_free_text(png_infop info);
void pngl_release(png_structp p);

/* png_api.c */
void *pngl_malloc(png_structp p, png_size_t n);  /* png_error on failure */
void *pngl_calloc(png_structp p, png_size_t n);

#endif
