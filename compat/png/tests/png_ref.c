/* Writes or checks the corpus manifest with the host's libpng, the
 * independent decoder our reader is compared with.
 *   png_ref write CORPUS_DIR MANIFEST
 *   png_ref check CORPUS_DIR MANIFEST   (exit status 1 on any difference) */
#include "png_describe.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

int main(int argc, char **argv)
{
    DIR *dir;
    struct dirent *e;
    char **names = NULL, *old = NULL, *now;
    size_t n = 0, len = 0, cap = 0, i;
    long size;
    FILE *f;

    if (argc != 4 || (strcmp(argv[1], "write") != 0 && strcmp(argv[1], "check") != 0)) {
        fprintf(stderr, "usage: png_ref write|check CORPUS_DIR MANIFEST\n");
        return 2;
    }
    dir = opendir(argv[2]);
    if (dir == NULL) {
        perror(argv[2]);
        return 2;
    }
    while ((e = readdir(dir)) != NULL) {
        size_t l = strlen(e->d_name);
        if (l > 4 && strcmp(e->d_name + l - 4, ".png") == 0) {
            names = (char **)realloc(names, (n + 1) * sizeof *names);
            names[n++] = strdup(e->d_name);
        }
    }
    closedir(dir);
    qsort(names, n, sizeof *names, by_name);

    now = (char *)malloc(1);
    now[0] = 0;
    for (i = 0; i < n; i++) {
        char path[4096];
        char *d;
        size_t add;
        snprintf(path, sizeof path, "%s/%s", argv[2], names[i]);
        /* libpng allocates every row before it reads any: a huge image with
         * no data behind it would take terabytes */
        if (strncmp(names[i], "bad_huge_", 9) == 0)
            d = strdup("skipped: libpng allocates all rows first\n");
        else
            d = pngt_describe(path);
        add = strlen(names[i]) + strlen(d) + 8;
        if (len + add > cap) {
            cap = (len + add) * 2;
            now = (char *)realloc(now, cap);
        }
        len += sprintf(now + len, "== %s\n%s", names[i], d);
        free(d);
        free(names[i]);
    }
    free(names);

    if (strcmp(argv[1], "write") == 0) {
        f = fopen(argv[3], "wb");
        if (f == NULL || fwrite(now, 1, len, f) != len) {
            perror(argv[3]);
            return 2;
        }
        fclose(f);
        free(now);
        return 0;
    }
    f = fopen(argv[3], "rb");
    if (f == NULL) {
        perror(argv[3]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    old = (char *)malloc(size + 1);
    old[fread(old, 1, size, f)] = 0;
    fclose(f);
    i = strcmp(old, now);
    free(old);
    free(now);
    if (i != 0) {
        fprintf(stderr, "%s differs from what libpng decodes now; run png_ref write to see how\n", argv[3]);
        return 1;
    }
    printf("%lu files agree with libpng\n", (unsigned long)n);
    return 0;
}
