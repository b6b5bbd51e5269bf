/* stb_vorbis, compiled once; the library reads from memory only, and its
 * allocations go to the current decoder's heap (vorbis_heap.h). */
#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <malloc.h>
#else
#include <alloca.h>
#endif

#include "vorbis_heap.h"

/* the header keeps blocks aligned as malloc's own */
typedef union {
  struct {
    VxOggBlock link;
    size_t size;
  } h;
  long double align;
  void *p[4];
} VxOggHeader;

static _Thread_local VxOggHeap *vxogg_current;

void vxogg_heap_init(VxOggHeap *h) { h->head.prev = h->head.next = &h->head; }

void vxogg_heap_release(VxOggHeap *h) {
  while (h->head.next != &h->head) {
    VxOggBlock *b = h->head.next;
    h->head.next = b->next;
    free(b);
  }
  h->head.prev = &h->head;
}

VxOggHeap *vxogg_use(VxOggHeap *h) {
  VxOggHeap *old = vxogg_current;
  vxogg_current = h;
  return old;
}

/* Real files' setup blocks are a few KB; damaged headers can ask for
 * gigabytes, which is refused as out of memory. Blocks are zeroed: the error
 * paths of a failed open free pointers in lists that were never filled. */
#define VXOGG_MAX_BLOCK (64u << 20)

static void *vxogg_malloc(size_t n) {
  if (n > VXOGG_MAX_BLOCK)
    return NULL;
  VxOggHeader *b = (VxOggHeader *)calloc(1, sizeof(VxOggHeader) + n);
  if (!b)
    return NULL;
  VxOggHeap *h = vxogg_current;
  b->h.size = n;
  if (h) {
    b->h.link.next = h->head.next;
    b->h.link.prev = &h->head;
    h->head.next->prev = &b->h.link;
    h->head.next = &b->h.link;
  } else {
    b->h.link.next = b->h.link.prev = &b->h.link;
  }
  return b + 1;
}

static void vxogg_free(void *p) {
  if (!p)
    return;
  VxOggHeader *b = (VxOggHeader *)p - 1;
  b->h.link.prev->next = b->h.link.next;
  b->h.link.next->prev = b->h.link.prev;
  free(b);
}

static void *vxogg_realloc(void *p, size_t n) {
  void *q = vxogg_malloc(n);
  if (q && p) {
    size_t old = ((VxOggHeader *)p - 1)->h.size;
    memcpy(q, p, old < n ? old : n);
  }
  if (q)
    vxogg_free(p);
  return q;
}

#define malloc(n) vxogg_malloc(n)
#define free(p) vxogg_free(p)
#define realloc(p, n) vxogg_realloc(p, n)

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>
