/* Allocation tracking for stb_vorbis: every block it allocates is kept on the
 * heap of the decoder it works for, so that a decoder that fails to open (its
 * error paths leak on some damaged headers) can be released in full. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VxOggBlock {
  struct VxOggBlock *prev, *next;
} VxOggBlock;

typedef struct VxOggHeap {
  VxOggBlock head; /* circular list; empty when head.next == &head */
} VxOggHeap;

void vxogg_heap_init(VxOggHeap *h);
/* Frees every block still on the heap. */
void vxogg_heap_release(VxOggHeap *h);
/* Makes h the calling thread's heap for stb_vorbis allocations; returns the
 * one before. */
VxOggHeap *vxogg_use(VxOggHeap *h);

#ifdef __cplusplus
}
#endif
