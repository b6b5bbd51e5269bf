/* C helpers of the tests for everything that needs setjmp (kept out of C++
 * frames, which a long jump must not cross). */
#ifndef PNG_TEST_READ_H
#define PNG_TEST_READ_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    /* in */
    const char *version;     /* null: PNG_LIBPNG_VER_STRING */
    int own_handlers;        /* 1: record errors, 2: an error handler that returns */
    unsigned width_max, height_max;  /* 0: the defaults */
    int skip_init_io;
    int transforms;
    /* out */
    int created;             /* png_create_read_struct gave a structure */
    int ok;                  /* png_read_png returned */
    int jumped;              /* control came back through png_jmpbuf */
    int error_calls, warning_calls;
    char message[256];       /* the last error or warning */
    unsigned long width, height, rowbytes;
    int bit_depth, color_type, channels, interlace;
    unsigned char first_pixel[8];
} pngt_run;

void pngt_read(const char *path, pngt_run *r);

#ifdef __cplusplus
}
#endif

#endif
