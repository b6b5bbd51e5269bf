#include "png_test_read.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

static void pngt_record_error(png_structp png, png_const_charp msg)
{
    pngt_run *r = (pngt_run *)png_get_error_ptr(png);
    r->error_calls++;
    snprintf(r->message, sizeof r->message, "%s", msg);
    if (r->own_handlers == 1)
        png_longjmp(png, 1);
    /* own_handlers 2: return, which libpng's contract forbids; the default handler takes over */
}

static void pngt_record_warning(png_structp png, png_const_charp msg)
{
    pngt_run *r = (pngt_run *)png_get_error_ptr(png);
    r->warning_calls++;
    snprintf(r->message, sizeof r->message, "%s", msg);
}

void pngt_read(const char *path, pngt_run *r)
{
    png_structp png;
    png_infop info;
    FILE *fp = path ? fopen(path, "rb") : NULL;

    if (r->own_handlers)
        png = png_create_read_struct(r->version ? r->version : PNG_LIBPNG_VER_STRING, r, pngt_record_error,
                                     pngt_record_warning);
    else
        png = png_create_read_struct(r->version ? r->version : PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    r->created = png != NULL;
    if (png == NULL) {
        if (fp)
            fclose(fp);
        return;
    }
    info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        r->jumped = 1;
    } else {
        if (r->width_max)
            png_set_user_limits(png, r->width_max, r->height_max);
        if (!r->skip_init_io)
            png_init_io(png, fp);
        png_read_png(png, info, r->transforms, NULL);
        r->ok = 1;
        r->width = png_get_image_width(png, info);
        r->height = png_get_image_height(png, info);
        r->rowbytes = (unsigned long)png_get_rowbytes(png, info);
        r->bit_depth = png_get_bit_depth(png, info);
        r->color_type = png_get_color_type(png, info);
        r->channels = png_get_channels(png, info);
        r->interlace = png_get_interlace_type(png, info);
        memcpy(r->first_pixel, png_get_rows(png, info)[0], r->rowbytes < 8 ? r->rowbytes : 8);
    }
    png_destroy_read_struct(&png, &info, NULL);
    if (png != NULL || info != NULL)
        r->ok = -1;  /* destroy must clear the caller's pointers */
    if (fp)
        fclose(fp);
}
