/* A text description of a PNG file as decoded through the png.h this is
 * compiled against: host libpng (png_ref) or ours (the tests). Two decoders
 * agree on a file when their descriptions are equal. */
#ifndef PNG_DESCRIBE_H
#define PNG_DESCRIBE_H

#ifdef __cplusplus
extern "C" {
#endif

/* One line per transform set of png_read_png (header fields after the read,
 * row hash, palette, transparency), then one line per text entry; or a
 * single line "error: <message>". The result is malloc'd. */
char *pngt_describe(const char *path);

/* Decodes with one transform set; returns 0 and the error message on failure.
 * *rows gets width-independent row data (rowbytes each, height rows) the
 * caller frees, *rowbytes and *height its size. */
int pngt_decode(const char *path, int transforms, unsigned char **rows, unsigned long *rowbytes,
                unsigned long *height, char *message, int message_size);

#ifdef __cplusplus
}
#endif

#endif
