// The engine heap, after Doug Lea's malloc 2.8 design: boundary-tag chunks, exact-size small
// bins, bitwise size tries for larger free chunks, a designated victim (the remainder of the
// last split, tried first for small requests), a top chunk, directly mapped large blocks and a
// list of segments obtained from VirtualAlloc. See alloc.h for the configuration.
//
// Chunk layout (32-bit): a chunk starts 8 bytes before the address handed out. Its first word
// is the size of the previous chunk, valid only while that one is free; the second word is the
// chunk's own size with PINUSE (previous chunk in use) and CINUSE (this chunk in use). Free
// chunks carry list links after the header and their size in the next chunk's first word.
// Directly mapped chunks have both bits clear and keep their offset from the mapping's start
// in the first word.
#include "alloc.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

typedef unsigned int bindex_t;
typedef unsigned int binmap_t;
typedef unsigned int flag_t;

struct Chunk {
  size_t prevFoot;
  size_t head;
  Chunk* fd;
  Chunk* bk;
};

struct TreeChunk {
  size_t prevFoot;
  size_t head;
  TreeChunk* fd;
  TreeChunk* bk;
  TreeChunk* child[2];
  TreeChunk* parent;
  bindex_t index;
};

struct Segment {
  char* base;
  size_t size;
  Segment* next;
  flag_t sflags;
};

const size_t SIZE_T_SIZE = sizeof(size_t);
const size_t MAX_SIZE_T = ~(size_t)0;
const size_t MALLOC_ALIGNMENT = 16;
const size_t CHUNK_ALIGN_MASK = MALLOC_ALIGNMENT - 1;
const size_t CHUNK_OVERHEAD = SIZE_T_SIZE;
const size_t MMAP_CHUNK_OVERHEAD = 2 * SIZE_T_SIZE;
const size_t MMAP_FOOT_PAD = 4 * SIZE_T_SIZE;
const size_t MIN_CHUNK_SIZE = (sizeof(Chunk) + CHUNK_ALIGN_MASK) & ~CHUNK_ALIGN_MASK;
const size_t MAX_REQUEST = (size_t)(-(ptrdiff_t)MIN_CHUNK_SIZE) << 2;  // 0xFFFFFFC0
const size_t MIN_REQUEST = MIN_CHUNK_SIZE - CHUNK_OVERHEAD - 1;        // 11

const size_t PINUSE_BIT = 1;
const size_t CINUSE_BIT = 2;
const size_t FLAG4_BIT = 4;
const size_t INUSE_BITS = PINUSE_BIT | CINUSE_BIT;
const size_t FLAG_BITS = PINUSE_BIT | CINUSE_BIT | FLAG4_BIT;
const size_t FENCEPOST_HEAD = INUSE_BITS | SIZE_T_SIZE;

const int NSMALLBINS = 32;
const int NTREEBINS = 32;
const int SMALLBIN_SHIFT = 3;
const int TREEBIN_SHIFT = 8;
const size_t MIN_LARGE_SIZE = (size_t)1 << TREEBIN_SHIFT;
const size_t MAX_SMALL_SIZE = MIN_LARGE_SIZE - 1;
const size_t MAX_SMALL_REQUEST = MAX_SMALL_SIZE - CHUNK_ALIGN_MASK - CHUNK_OVERHEAD;  // 236

const size_t DEFAULT_MMAP_THRESHOLD = 256 * 1024;
const size_t DEFAULT_TRIM_THRESHOLD = 2 * 1024 * 1024;
const size_t MAX_RELEASE_CHECK_RATE = 4095;

const flag_t USE_MMAP_BIT = 1;
const flag_t USE_NONCONTIGUOUS_BIT = 4;
const flag_t EXTERN_BIT = 8;

char* const CMFAIL = (char*)MAX_SIZE_T;

struct Params {
  size_t magic;
  size_t pageSize;
  size_t granularity;
  size_t mmapThreshold;
  size_t trimThreshold;
  flag_t defaultFlags;
};

struct State {
  binmap_t smallmap;
  binmap_t treemap;
  size_t dvsize;
  size_t topsize;
  char* leastAddr;
  Chunk* dv;
  Chunk* top;
  size_t trimCheck;
  size_t releaseChecks;
  size_t footprint;
  size_t maxFootprint;
  flag_t mflags;
  // bin i is the pseudo-chunk at &smallbins[2 * i]: only its fd and bk words are used, and
  // they overlap the unused header words of bin i + 1
  Chunk* smallbins[(NSMALLBINS + 1) * 2];
  TreeChunk* treebins[NTREEBINS];
  Segment seg;
};

// Constant-initialised to zero; set up on the first call of any entry point.
Params mparams;
State gm;

// Blocks released from other threads, linked through their first word.
std::atomic<void*> deferredHead{nullptr};

// ---- chunk arithmetic

inline void* chunk2mem(const void* p) { return (char*)p + 2 * SIZE_T_SIZE; }
inline Chunk* mem2chunk(const void* mem) { return (Chunk*)((char*)mem - 2 * SIZE_T_SIZE); }
inline size_t alignOffset(const void* a) {
  size_t m = (size_t)a & CHUNK_ALIGN_MASK;
  return m == 0 ? 0 : (MALLOC_ALIGNMENT - m) & CHUNK_ALIGN_MASK;
}
inline Chunk* alignAsChunk(char* a) { return (Chunk*)(a + alignOffset(chunk2mem(a))); }
inline size_t padRequest(size_t req) {
  return (req + CHUNK_OVERHEAD + CHUNK_ALIGN_MASK) & ~CHUNK_ALIGN_MASK;
}
inline size_t request2size(size_t req) {
  return req < MIN_REQUEST ? MIN_CHUNK_SIZE : padRequest(req);
}

// Kept free after the top of every segment: alignment slack, a chunk for a segment record and
// fenceposts (56 bytes).
const size_t TOP_FOOT_SIZE = ((MALLOC_ALIGNMENT - 2 * SIZE_T_SIZE) & CHUNK_ALIGN_MASK) +
                             ((sizeof(Segment) + CHUNK_OVERHEAD + CHUNK_ALIGN_MASK) & ~CHUNK_ALIGN_MASK) +
                             MIN_CHUNK_SIZE;
const size_t SYS_ALLOC_PADDING = TOP_FOOT_SIZE + MALLOC_ALIGNMENT;
static_assert(MAX_REQUEST == 0xFFFFFFC0u && MIN_REQUEST == 11 && MAX_SMALL_REQUEST == 236 &&
                  TOP_FOOT_SIZE == 56 && SYS_ALLOC_PADDING == 72,
              "the 32-bit configuration");

inline bool cinuse(const Chunk* p) { return (p->head & CINUSE_BIT) != 0; }
inline bool pinuse(const Chunk* p) { return (p->head & PINUSE_BIT) != 0; }
inline bool isInuse(const Chunk* p) { return (p->head & INUSE_BITS) != PINUSE_BIT; }
inline bool isMmapped(const Chunk* p) { return (p->head & INUSE_BITS) == 0; }
inline size_t chunksize(const Chunk* p) { return p->head & ~FLAG_BITS; }
inline Chunk* chunkPlus(const void* p, size_t s) { return (Chunk*)((char*)p + s); }
inline Chunk* chunkMinus(const void* p, size_t s) { return (Chunk*)((char*)p - s); }
inline Chunk* nextChunk(const Chunk* p) { return chunkPlus(p, chunksize(p)); }
inline size_t overheadFor(const Chunk* p) {
  return isMmapped(p) ? MMAP_CHUNK_OVERHEAD : CHUNK_OVERHEAD;
}

inline void clearPinuse(Chunk* p) { p->head &= ~PINUSE_BIT; }
inline void setSizeAndPinuseOfFreeChunk(Chunk* p, size_t s) {
  p->head = s | PINUSE_BIT;
  chunkPlus(p, s)->prevFoot = s;
}
inline void setFreeWithPinuse(Chunk* p, size_t s, Chunk* n) {
  clearPinuse(n);
  setSizeAndPinuseOfFreeChunk(p, s);
}
inline void setInuse(Chunk* p, size_t s) {
  p->head = (p->head & PINUSE_BIT) | s | CINUSE_BIT;
  chunkPlus(p, s)->head |= PINUSE_BIT;
}
inline void setInuseAndPinuse(Chunk* p, size_t s) {
  p->head = s | PINUSE_BIT | CINUSE_BIT;
  chunkPlus(p, s)->head |= PINUSE_BIT;
}
inline void setSizeAndPinuseOfInuseChunk(Chunk* p, size_t s) {
  p->head = s | PINUSE_BIT | CINUSE_BIT;
}

// ---- checks of the design: a failure means a corrupt heap or a bad release

inline bool okAddress(const void* a) { return (const char*)a >= gm.leastAddr; }
inline bool okNext(const void* p, const void* n) { return (const char*)p < (const char*)n; }
#define RTCHECK(e) __builtin_expect(!!(e), 1)
[[noreturn]] void corruptionError() { abort(); }
[[noreturn]] void usageError() { abort(); }

// ---- bins and bit maps

inline bool isSmall(size_t s) { return (s >> SMALLBIN_SHIFT) < (size_t)NSMALLBINS; }
inline bindex_t smallIndex(size_t s) { return (bindex_t)(s >> SMALLBIN_SHIFT); }
inline size_t smallIndex2size(bindex_t i) { return (size_t)i << SMALLBIN_SHIFT; }
inline Chunk* smallbinAt(bindex_t i) { return (Chunk*)(void*)&gm.smallbins[i << 1]; }
inline TreeChunk** treebinAt(bindex_t i) { return &gm.treebins[i]; }

inline binmap_t idx2bit(bindex_t i) { return (binmap_t)1 << i; }
inline binmap_t leastBit(binmap_t x) { return x & (0u - x); }
inline binmap_t leftBits(binmap_t x) { return (x << 1) | (0u - (x << 1)); }
inline bindex_t bit2idx(binmap_t x) { return (bindex_t)__builtin_ctz(x); }

inline void markSmallmap(bindex_t i) { gm.smallmap |= idx2bit(i); }
inline void clearSmallmap(bindex_t i) { gm.smallmap &= ~idx2bit(i); }
inline bool smallmapIsMarked(bindex_t i) { return (gm.smallmap & idx2bit(i)) != 0; }
inline void markTreemap(bindex_t i) { gm.treemap |= idx2bit(i); }
inline void clearTreemap(bindex_t i) { gm.treemap &= ~idx2bit(i); }
inline bool treemapIsMarked(bindex_t i) { return (gm.treemap & idx2bit(i)) != 0; }

// Tree bin i holds sizes in [2^(i/2+8) + (i&1) * 2^(i/2+7), ...): two bins per power of two.
inline bindex_t computeTreeIndex(size_t s) {
  size_t x = s >> TREEBIN_SHIFT;
  if (x == 0) return 0;
  if (x > 0xFFFF) return NTREEBINS - 1;
  unsigned k = 31 - (unsigned)__builtin_clz((unsigned)x);
  return (bindex_t)((k << 1) + ((s >> (k + (TREEBIN_SHIFT - 1))) & 1));
}
// Shift that brings the first size bit that tells children apart at this depth to bit 31.
inline unsigned leftshiftForTreeIndex(bindex_t i) {
  return i == NTREEBINS - 1 ? 0 : (31 - ((i >> 1) + TREEBIN_SHIFT - 2));
}
inline TreeChunk* leftmostChild(TreeChunk* t) { return t->child[0] ? t->child[0] : t->child[1]; }

// ---- segments

inline bool segmentHolds(const Segment* s, const void* a) {
  return (const char*)a >= s->base && (const char*)a < s->base + s->size;
}
Segment* segmentHolding(const void* addr) {
  for (Segment* sp = &gm.seg;; sp = sp->next) {
    if (segmentHolds(sp, addr)) return sp;
    if (sp->next == nullptr) return nullptr;
  }
}
bool hasSegmentLink(const Segment* ss) {
  for (Segment* sp = &gm.seg; sp; sp = sp->next)
    if ((const char*)sp >= ss->base && (const char*)sp < ss->base + ss->size) return true;
  return false;
}
inline bool isInitialized() { return gm.top != nullptr; }
inline bool useMmap() { return (gm.mflags & USE_MMAP_BIT) != 0; }
inline bool shouldTrim(size_t s) { return s > gm.trimCheck; }

// ---- system memory: one VirtualAlloc per segment or mapped block

inline size_t granularityAlign(size_t s) {
  return (s + (mparams.granularity - 1)) & ~(mparams.granularity - 1);
}

char* sysMap(size_t size) {
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  return p ? (char*)p : CMFAIL;
}
// Large blocks come from the top of the address space, away from the segments.
char* sysMapDirect(size_t size) {
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
  return p ? (char*)p : CMFAIL;
}
// Releases [ptr, ptr + size) when it is made of whole system allocations; -1 otherwise.
int sysUnmap(void* ptr, size_t size) {
  MEMORY_BASIC_INFORMATION info;
  char* cptr = (char*)ptr;
  while (size) {
    if (VirtualQuery(cptr, &info, sizeof(info)) == 0) return -1;
    if (info.BaseAddress != cptr || info.AllocationBase != cptr || info.State != MEM_COMMIT ||
        info.RegionSize > size)
      return -1;
    if (VirtualFree(cptr, 0, MEM_RELEASE) == 0) return -1;
    cptr += info.RegionSize;
    size -= info.RegionSize;
  }
  return 0;
}

void initParams() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  size_t psize = info.dwPageSize;
  size_t gsize = info.dwAllocationGranularity;
  if ((gsize & (gsize - 1)) != 0 || (psize & (psize - 1)) != 0 || gsize == 0 || psize == 0)
    abort();
  mparams.pageSize = psize;
  mparams.granularity = gsize;
  mparams.mmapThreshold = DEFAULT_MMAP_THRESHOLD;
  mparams.trimThreshold = DEFAULT_TRIM_THRESHOLD;
  mparams.defaultFlags = USE_MMAP_BIT | USE_NONCONTIGUOUS_BIT;
  gm.mflags = mparams.defaultFlags;
  mparams.magic = 0x58585858u;
}

void drainDeferred();

// Every entry point starts here: parameters on first use, then the blocks queued by other
// threads. The queue test is one load while the queue is empty.
inline void enter() {
  if (__builtin_expect(mparams.magic == 0, 0)) initParams();
  if (__builtin_expect(deferredHead.load(std::memory_order_relaxed) != nullptr, 0))
    drainDeferred();
}

// ---- bin operations

void insertSmallChunk(Chunk* p, size_t s) {
  bindex_t i = smallIndex(s);
  Chunk* b = smallbinAt(i);
  Chunk* f = b;
  if (!smallmapIsMarked(i))
    markSmallmap(i);
  else if (RTCHECK(okAddress(b->fd)))
    f = b->fd;
  else
    corruptionError();
  b->fd = p;
  f->bk = p;
  p->fd = f;
  p->bk = b;
}

void unlinkSmallChunk(Chunk* p, size_t s) {
  Chunk* f = p->fd;
  Chunk* b = p->bk;
  bindex_t i = smallIndex(s);
  Chunk* bin = smallbinAt(i);
  if (!RTCHECK(f == bin || (okAddress(f) && f->bk == p))) corruptionError();
  if (b == f) {
    clearSmallmap(i);
  } else if (RTCHECK(b == bin || (okAddress(b) && b->fd == p))) {
    f->bk = b;
    b->fd = f;
  } else {
    corruptionError();
  }
}

void unlinkFirstSmallChunk(Chunk* b, Chunk* p, bindex_t i) {
  Chunk* f = p->fd;
  if (b == f) {
    clearSmallmap(i);
  } else if (RTCHECK(okAddress(f) && f->bk == p)) {
    f->bk = b;
    b->fd = f;
  } else {
    corruptionError();
  }
}

// The old victim goes into its small bin; it is always small here, since a new victim is only
// chosen for a small request that the old one could not serve.
void replaceDv(Chunk* p, size_t s) {
  if (gm.dvsize != 0) insertSmallChunk(gm.dv, gm.dvsize);
  gm.dvsize = s;
  gm.dv = p;
}

void insertLargeChunk(TreeChunk* x, size_t s) {
  bindex_t i = computeTreeIndex(s);
  TreeChunk** h = treebinAt(i);
  x->index = i;
  x->child[0] = x->child[1] = nullptr;
  if (!treemapIsMarked(i)) {
    markTreemap(i);
    *h = x;
    x->parent = (TreeChunk*)(void*)h;
    x->fd = x->bk = x;
    return;
  }
  TreeChunk* t = *h;
  size_t k = s << leftshiftForTreeIndex(i);
  for (;;) {
    if (chunksize((Chunk*)t) != s) {
      TreeChunk** c = &t->child[(k >> 31) & 1];
      k <<= 1;
      if (*c != nullptr) {
        t = *c;
      } else if (RTCHECK(okAddress(c))) {
        *c = x;
        x->parent = t;
        x->fd = x->bk = x;
        return;
      } else {
        corruptionError();
      }
    } else {
      // same size: join the node's list; list members have no parent
      TreeChunk* f = t->fd;
      if (!RTCHECK(okAddress(t) && okAddress(f))) corruptionError();
      t->fd = f->bk = x;
      x->fd = f;
      x->bk = t;
      x->parent = nullptr;
      return;
    }
  }
}

void unlinkLargeChunk(TreeChunk* x) {
  TreeChunk* xp = x->parent;
  TreeChunk* r;
  if (x->bk != x) {
    TreeChunk* f = x->fd;
    r = x->bk;
    if (!RTCHECK(okAddress(f) && f->bk == x && r->fd == x)) corruptionError();
    f->bk = r;
    r->fd = f;
  } else {
    // replace x by its rightmost leaf descendant
    TreeChunk** rp;
    if ((r = *(rp = &x->child[1])) != nullptr || (r = *(rp = &x->child[0])) != nullptr) {
      TreeChunk** cp;
      while (*(cp = &r->child[1]) != nullptr || *(cp = &r->child[0]) != nullptr) r = *(rp = cp);
      if (!RTCHECK(okAddress(rp))) corruptionError();
      *rp = nullptr;
    }
  }
  if (xp == nullptr) return;  // a list member, not the tree node
  TreeChunk** h = treebinAt(x->index);
  if (x == *h) {
    if ((*h = r) == nullptr) clearTreemap(x->index);
  } else if (RTCHECK(okAddress(xp))) {
    if (xp->child[0] == x)
      xp->child[0] = r;
    else
      xp->child[1] = r;
  } else {
    corruptionError();
  }
  if (r == nullptr) return;
  if (!RTCHECK(okAddress(r))) corruptionError();
  r->parent = xp;
  TreeChunk* c0 = x->child[0];
  TreeChunk* c1 = x->child[1];
  if (c0 != nullptr) {
    if (!RTCHECK(okAddress(c0))) corruptionError();
    r->child[0] = c0;
    c0->parent = r;
  }
  if (c1 != nullptr) {
    if (!RTCHECK(okAddress(c1))) corruptionError();
    r->child[1] = c1;
    c1->parent = r;
  }
}

inline void insertChunk(Chunk* p, size_t s) {
  if (isSmall(s))
    insertSmallChunk(p, s);
  else
    insertLargeChunk((TreeChunk*)p, s);
}
inline void unlinkChunk(Chunk* p, size_t s) {
  if (isSmall(s))
    unlinkSmallChunk(p, s);
  else
    unlinkLargeChunk((TreeChunk*)p);
}

// ---- top and segments

void initTop(Chunk* p, size_t psize) {
  size_t offset = alignOffset(chunk2mem(p));
  p = chunkPlus(p, offset);
  psize -= offset;
  gm.top = p;
  gm.topsize = psize;
  p->head = psize | PINUSE_BIT;
  // the space after the top, reserved for a segment record and fenceposts
  chunkPlus(p, psize)->head = TOP_FOOT_SIZE;
  gm.trimCheck = mparams.trimThreshold;
}

void initBins() {
  for (bindex_t i = 0; i < (bindex_t)NSMALLBINS; ++i) {
    Chunk* bin = smallbinAt(i);
    bin->fd = bin->bk = bin;
  }
}

void* mmapAlloc(size_t nb) {
  size_t mmsize = granularityAlign(nb + 6 * SIZE_T_SIZE + CHUNK_ALIGN_MASK);
  if (mmsize <= nb) return nullptr;  // wrapped around
  char* mm = sysMapDirect(mmsize);
  if (mm == CMFAIL) return nullptr;
  size_t offset = alignOffset(chunk2mem(mm));
  size_t psize = mmsize - offset - MMAP_FOOT_PAD;
  Chunk* p = (Chunk*)(mm + offset);
  p->prevFoot = offset;
  p->head = psize;
  chunkPlus(p, psize)->head = FENCEPOST_HEAD;
  chunkPlus(p, psize + SIZE_T_SIZE)->head = 0;
  if (gm.leastAddr == nullptr || mm < gm.leastAddr) gm.leastAddr = mm;
  if ((gm.footprint += mmsize) > gm.maxFootprint) gm.maxFootprint = gm.footprint;
  return chunk2mem(p);
}

// A mapped block cannot be resized in place on this system; it is kept when it is big enough
// and does not waste more than two granules.
Chunk* mmapResize(Chunk* oldp, size_t nb) {
  size_t oldsize = chunksize(oldp);
  if (isSmall(nb)) return nullptr;
  if (oldsize >= nb + SIZE_T_SIZE && (oldsize - nb) <= (mparams.granularity << 1)) return oldp;
  return nullptr;
}

// New space just below an existing segment: the request is served from its start and the rest
// joins the old segment's first chunk.
void* prependAlloc(char* newbase, char* oldbase, size_t nb) {
  Chunk* p = alignAsChunk(newbase);
  Chunk* oldfirst = alignAsChunk(oldbase);
  size_t psize = (char*)oldfirst - (char*)p;
  Chunk* q = chunkPlus(p, nb);
  size_t qsize = psize - nb;
  setSizeAndPinuseOfInuseChunk(p, nb);
  if (oldfirst == gm.top) {
    size_t tsize = gm.topsize += qsize;
    gm.top = q;
    q->head = tsize | PINUSE_BIT;
  } else if (oldfirst == gm.dv) {
    size_t dsize = gm.dvsize += qsize;
    gm.dv = q;
    setSizeAndPinuseOfFreeChunk(q, dsize);
  } else {
    if (!isInuse(oldfirst)) {
      size_t nsize = chunksize(oldfirst);
      unlinkChunk(oldfirst, nsize);
      oldfirst = chunkPlus(oldfirst, nsize);
      qsize += nsize;
    }
    setFreeWithPinuse(q, qsize, oldfirst);
    insertChunk(q, qsize);
  }
  return chunk2mem(p);
}

// A segment that adjoins none: it gets the top; the old top's tail holds the old head record
// and fenceposts, the rest of the old top becomes an ordinary free chunk.
void addSegment(char* tbase, size_t tsize, flag_t mmapped) {
  char* oldTop = (char*)gm.top;
  Segment* oldsp = segmentHolding(oldTop);
  char* oldEnd = oldsp->base + oldsp->size;
  size_t ssize = padRequest(sizeof(Segment));
  char* rawsp = oldEnd - (ssize + 4 * SIZE_T_SIZE + CHUNK_ALIGN_MASK);
  char* asp = rawsp + alignOffset(chunk2mem(rawsp));
  char* csp = asp < oldTop + MIN_CHUNK_SIZE ? oldTop : asp;
  Chunk* sp = (Chunk*)csp;
  Segment* ss = (Segment*)chunk2mem(sp);
  Chunk* p = chunkPlus(sp, ssize);

  initTop((Chunk*)tbase, tsize - TOP_FOOT_SIZE);

  setSizeAndPinuseOfInuseChunk(sp, ssize);
  *ss = gm.seg;
  gm.seg.base = tbase;
  gm.seg.size = tsize;
  gm.seg.sflags = mmapped;
  gm.seg.next = ss;

  for (;;) {
    Chunk* nextp = chunkPlus(p, SIZE_T_SIZE);
    p->head = FENCEPOST_HEAD;
    if ((char*)&nextp->head < oldEnd)
      p = nextp;
    else
      break;
  }

  if (csp != oldTop) {
    Chunk* q = (Chunk*)oldTop;
    size_t psize = csp - oldTop;
    Chunk* tn = chunkPlus(q, psize);
    setFreeWithPinuse(q, psize, tn);
    insertChunk(q, psize);
  }
}

void* sysAlloc(size_t nb) {
  if (useMmap() && nb >= mparams.mmapThreshold && gm.topsize != 0) {
    void* mem = mmapAlloc(nb);
    if (mem != nullptr) return mem;
  }
  size_t asize = granularityAlign(nb + SYS_ALLOC_PADDING);
  if (asize <= nb) return nullptr;  // wrapped around
  char* tbase = sysMap(asize);
  if (tbase == CMFAIL) return nullptr;
  size_t tsize = asize;
  flag_t mmapFlag = USE_MMAP_BIT;

  if ((gm.footprint += tsize) > gm.maxFootprint) gm.maxFootprint = gm.footprint;

  if (!isInitialized()) {
    if (gm.leastAddr == nullptr || tbase < gm.leastAddr) gm.leastAddr = tbase;
    gm.seg.base = tbase;
    gm.seg.size = tsize;
    gm.seg.sflags = mmapFlag;
    gm.releaseChecks = MAX_RELEASE_CHECK_RATE;
    initBins();
    initTop((Chunk*)tbase, tsize - TOP_FOOT_SIZE);
  } else {
    // right after the segment that holds the top: extend it
    Segment* sp = &gm.seg;
    while (sp != nullptr && tbase != sp->base + sp->size) sp = sp->next;
    if (sp != nullptr && !(sp->sflags & EXTERN_BIT) && (sp->sflags & USE_MMAP_BIT) == mmapFlag &&
        segmentHolds(sp, gm.top)) {
      sp->size += tsize;
      initTop(gm.top, gm.topsize + tsize);
    } else {
      if (tbase < gm.leastAddr) gm.leastAddr = tbase;
      sp = &gm.seg;
      while (sp != nullptr && sp->base != tbase + tsize) sp = sp->next;
      if (sp != nullptr && !(sp->sflags & EXTERN_BIT) && (sp->sflags & USE_MMAP_BIT) == mmapFlag) {
        char* oldbase = sp->base;
        sp->base = tbase;
        sp->size += tsize;
        return prependAlloc(tbase, oldbase, nb);
      }
      addSegment(tbase, tsize, mmapFlag);
    }
  }

  if (nb < gm.topsize) {
    size_t rsize = gm.topsize -= nb;
    Chunk* p = gm.top;
    Chunk* r = gm.top = chunkPlus(p, nb);
    r->head = rsize | PINUSE_BIT;
    setSizeAndPinuseOfInuseChunk(p, nb);
    return chunk2mem(p);
  }
  return nullptr;
}

// Gives back every segment but the head one that is a single free chunk.
size_t releaseUnusedSegments() {
  size_t released = 0;
  size_t nsegs = 0;
  Segment* pred = &gm.seg;
  Segment* sp = pred->next;
  while (sp != nullptr) {
    char* base = sp->base;
    size_t size = sp->size;
    Segment* next = sp->next;
    ++nsegs;
    if ((sp->sflags & USE_MMAP_BIT) && !(sp->sflags & EXTERN_BIT)) {
      Chunk* p = alignAsChunk(base);
      size_t psize = chunksize(p);
      if (!isInuse(p) && (char*)p + psize >= base + size - TOP_FOOT_SIZE) {
        TreeChunk* tp = (TreeChunk*)p;
        if (p == gm.dv) {
          gm.dv = nullptr;
          gm.dvsize = 0;
        } else {
          unlinkLargeChunk(tp);
        }
        if (sysUnmap(base, size) == 0) {
          released += size;
          gm.footprint -= size;
          // the record lived in the released memory: unlink it
          sp = pred;
          sp->next = next;
        } else {
          insertLargeChunk(tp, psize);
        }
      }
    }
    pred = sp;
    sp = next;
  }
  gm.releaseChecks = nsegs > MAX_RELEASE_CHECK_RATE ? nsegs : MAX_RELEASE_CHECK_RATE;
  return released;
}

int sysTrim(size_t pad) {
  size_t released = 0;
  if (pad < MAX_REQUEST && isInitialized()) {
    pad += TOP_FOOT_SIZE;
    if (gm.topsize > pad) {
      // shrink the top in whole granules, keeping at least one
      size_t unit = mparams.granularity;
      size_t extra = ((gm.topsize - pad + (unit - 1)) / unit - 1) * unit;
      Segment* sp = segmentHolding(gm.top);
      if (!(sp->sflags & EXTERN_BIT) && (sp->sflags & USE_MMAP_BIT) && sp->size >= extra &&
          !hasSegmentLink(sp)) {
        size_t newsize = sp->size - extra;
        // succeeds only when the tail is a whole system allocation of its own
        if (extra != 0 && sysUnmap(sp->base + newsize, extra) == 0) released = extra;
      }
      if (released != 0) {
        sp->size -= released;
        gm.footprint -= released;
        initTop(gm.top, gm.topsize - released);
      }
    }
    released += releaseUnusedSegments();
    // failed: stop trying after every release
    if (released == 0 && gm.topsize > gm.trimCheck) gm.trimCheck = MAX_SIZE_T;
  }
  return released != 0 ? 1 : 0;
}

// ---- allocation

// Smallest tree chunk that fits nb, when it fits better than the victim.
void* tmallocLarge(size_t nb) {
  TreeChunk* v = nullptr;
  size_t rsize = 0 - nb;
  TreeChunk* t;
  bindex_t idx = computeTreeIndex(nb);
  if ((t = *treebinAt(idx)) != nullptr) {
    size_t sizebits = nb << leftshiftForTreeIndex(idx);
    TreeChunk* rst = nullptr;  // the deepest untaken right subtree
    for (;;) {
      size_t trem = chunksize((Chunk*)t) - nb;
      if (trem < rsize) {
        v = t;
        if ((rsize = trem) == 0) break;
      }
      TreeChunk* rt = t->child[1];
      t = t->child[(sizebits >> 31) & 1];
      if (rt != nullptr && rt != t) rst = rt;
      if (t == nullptr) {
        t = rst;
        break;
      }
      sizebits <<= 1;
    }
  }
  if (t == nullptr && v == nullptr) {
    binmap_t leftbits = leftBits(idx2bit(idx)) & gm.treemap;
    if (leftbits != 0) t = *treebinAt(bit2idx(leastBit(leftbits)));
  }
  while (t != nullptr) {
    size_t trem = chunksize((Chunk*)t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
    t = leftmostChild(t);
  }
  if (v == nullptr || rsize >= (size_t)(gm.dvsize - nb)) return nullptr;
  Chunk* vc = (Chunk*)v;
  Chunk* r = chunkPlus(vc, nb);
  if (!RTCHECK(okAddress(v) && okNext(vc, r))) corruptionError();
  unlinkLargeChunk(v);
  if (rsize < MIN_CHUNK_SIZE) {
    setInuseAndPinuse(vc, rsize + nb);
  } else {
    setSizeAndPinuseOfInuseChunk(vc, nb);
    setSizeAndPinuseOfFreeChunk(r, rsize);
    insertChunk(r, rsize);
  }
  return chunk2mem(vc);
}

// A small request served from the smallest tree chunk; its remainder becomes the victim.
void* tmallocSmall(size_t nb) {
  TreeChunk* t = *treebinAt(bit2idx(leastBit(gm.treemap)));
  TreeChunk* v = t;
  size_t rsize = chunksize((Chunk*)t) - nb;
  while ((t = leftmostChild(t)) != nullptr) {
    size_t trem = chunksize((Chunk*)t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
  }
  Chunk* vc = (Chunk*)v;
  Chunk* r = chunkPlus(vc, nb);
  if (!RTCHECK(okAddress(v) && okNext(vc, r))) corruptionError();
  unlinkLargeChunk(v);
  if (rsize < MIN_CHUNK_SIZE) {
    setInuseAndPinuse(vc, rsize + nb);
  } else {
    setSizeAndPinuseOfInuseChunk(vc, nb);
    setSizeAndPinuseOfFreeChunk(r, rsize);
    replaceDv(r, rsize);
  }
  return chunk2mem(vc);
}

void* internalMalloc(size_t bytes) {
  size_t nb;
  if (bytes <= MAX_SMALL_REQUEST) {
    nb = bytes < MIN_REQUEST ? MIN_CHUNK_SIZE : padRequest(bytes);
    bindex_t idx = smallIndex(nb);
    binmap_t smallbits = gm.smallmap >> idx;
    if ((smallbits & 3u) != 0) {
      // exact fit (or the next bin, one step larger)
      idx += ~smallbits & 1;
      Chunk* b = smallbinAt(idx);
      Chunk* p = b->fd;
      unlinkFirstSmallChunk(b, p, idx);
      setInuseAndPinuse(p, smallIndex2size(idx));
      return chunk2mem(p);
    }
    if (nb > gm.dvsize) {
      if (smallbits != 0) {
        // the next non-empty small bin; its remainder becomes the victim
        binmap_t leftbits = (smallbits << idx) & leftBits(idx2bit(idx));
        bindex_t i = bit2idx(leastBit(leftbits));
        Chunk* b = smallbinAt(i);
        Chunk* p = b->fd;
        unlinkFirstSmallChunk(b, p, i);
        size_t rsize = smallIndex2size(i) - nb;
        if (rsize < MIN_CHUNK_SIZE) {
          setInuseAndPinuse(p, smallIndex2size(i));
        } else {
          setSizeAndPinuseOfInuseChunk(p, nb);
          Chunk* r = chunkPlus(p, nb);
          setSizeAndPinuseOfFreeChunk(r, rsize);
          replaceDv(r, rsize);
        }
        return chunk2mem(p);
      }
      if (gm.treemap != 0) {
        void* mem = tmallocSmall(nb);
        if (mem) return mem;
      }
    }
  } else if (bytes >= MAX_REQUEST) {
    nb = MAX_SIZE_T;  // fails below without a system call
  } else {
    nb = padRequest(bytes);
    if (gm.treemap != 0) {
      void* mem = tmallocLarge(nb);
      if (mem) return mem;
    }
  }

  if (nb <= gm.dvsize) {
    size_t rsize = gm.dvsize - nb;
    Chunk* p = gm.dv;
    if (rsize >= MIN_CHUNK_SIZE) {
      Chunk* r = gm.dv = chunkPlus(p, nb);
      gm.dvsize = rsize;
      setSizeAndPinuseOfFreeChunk(r, rsize);
      setSizeAndPinuseOfInuseChunk(p, nb);
    } else {
      size_t dvs = gm.dvsize;
      gm.dvsize = 0;
      gm.dv = nullptr;
      setInuseAndPinuse(p, dvs);
    }
    return chunk2mem(p);
  }
  if (nb < gm.topsize) {
    size_t rsize = gm.topsize -= nb;
    Chunk* p = gm.top;
    Chunk* r = gm.top = chunkPlus(p, nb);
    r->head = rsize | PINUSE_BIT;
    setSizeAndPinuseOfInuseChunk(p, nb);
    return chunk2mem(p);
  }
  if (nb == MAX_SIZE_T) return nullptr;
  return sysAlloc(nb);
}

// ---- release

// Frees chunk p of psize bytes (in use, not yet validated beyond its address): coalesces with
// free neighbours, feeds the top, the victim or the bins. From dlfree (fromFree) it also trims
// the top and counts large releases towards the scan for free segments.
void disposeChunk(Chunk* p, size_t psize, bool fromFree) {
  Chunk* next = chunkPlus(p, psize);
  if (!pinuse(p)) {
    size_t prevsize = p->prevFoot;
    if (isMmapped(p)) {
      psize += prevsize + MMAP_FOOT_PAD;
      if (sysUnmap((char*)p - prevsize, psize) == 0) gm.footprint -= psize;
      return;
    }
    Chunk* prev = chunkMinus(p, prevsize);
    psize += prevsize;
    p = prev;
    if (!RTCHECK(okAddress(prev))) corruptionError();
    if (p != gm.dv) {
      unlinkChunk(p, prevsize);
    } else if ((next->head & INUSE_BITS) == INUSE_BITS) {
      gm.dvsize = psize;
      setFreeWithPinuse(p, psize, next);
      return;
    }
  }
  if (!RTCHECK(okNext(p, next) && pinuse(next))) {
    if (fromFree) usageError();
    corruptionError();
  }
  if (!cinuse(next)) {
    if (next == gm.top) {
      size_t tsize = gm.topsize += psize;
      gm.top = p;
      p->head = tsize | PINUSE_BIT;
      if (p == gm.dv) {
        gm.dv = nullptr;
        gm.dvsize = 0;
      }
      if (fromFree && shouldTrim(tsize)) sysTrim(0);
      return;
    }
    if (next == gm.dv) {
      size_t dsize = gm.dvsize += psize;
      gm.dv = p;
      setSizeAndPinuseOfFreeChunk(p, dsize);
      return;
    }
    size_t nsize = chunksize(next);
    psize += nsize;
    unlinkChunk(next, nsize);
    setSizeAndPinuseOfFreeChunk(p, psize);
    if (p == gm.dv) {
      gm.dvsize = psize;
      return;
    }
  } else {
    setFreeWithPinuse(p, psize, next);
  }
  if (isSmall(psize)) {
    insertSmallChunk(p, psize);
  } else {
    insertLargeChunk((TreeChunk*)p, psize);
    if (fromFree && --gm.releaseChecks == 0) releaseUnusedSegments();
  }
}

void internalFree(void* mem) {
  Chunk* p = mem2chunk(mem);
  if (!RTCHECK(okAddress(p) && isInuse(p))) usageError();
  disposeChunk(p, chunksize(p), true);
}

void drainDeferred() {
  void* list = deferredHead.exchange(nullptr, std::memory_order_acquire);
  while (list) {
    void* next = *(void**)list;
    internalFree(list);
    list = next;
  }
}

// ---- reallocation and alignment

// Resizes p in place: shrinking splits off the tail, growing takes the top, the victim or a
// free next chunk. Null when it cannot.
Chunk* tryReallocChunk(Chunk* p, size_t nb) {
  size_t oldsize = chunksize(p);
  Chunk* next = chunkPlus(p, oldsize);
  if (!RTCHECK(okAddress(p) && isInuse(p) && okNext(p, next) && pinuse(next))) usageError();
  if (isMmapped(p)) return mmapResize(p, nb);
  if (oldsize >= nb) {
    size_t rsize = oldsize - nb;
    if (rsize >= MIN_CHUNK_SIZE) {
      Chunk* r = chunkPlus(p, nb);
      setInuse(p, nb);
      setInuse(r, rsize);
      disposeChunk(r, rsize, false);
    }
    return p;
  }
  if (next == gm.top) {
    if (oldsize + gm.topsize <= nb) return nullptr;
    size_t newtopsize = oldsize + gm.topsize - nb;
    Chunk* newtop = chunkPlus(p, nb);
    setInuse(p, nb);
    newtop->head = newtopsize | PINUSE_BIT;
    gm.top = newtop;
    gm.topsize = newtopsize;
    return p;
  }
  if (next == gm.dv) {
    size_t dvs = gm.dvsize;
    if (oldsize + dvs < nb) return nullptr;
    size_t dsize = oldsize + dvs - nb;
    if (dsize >= MIN_CHUNK_SIZE) {
      Chunk* r = chunkPlus(p, nb);
      Chunk* n = chunkPlus(r, dsize);
      setInuse(p, nb);
      setSizeAndPinuseOfFreeChunk(r, dsize);
      clearPinuse(n);
      gm.dvsize = dsize;
      gm.dv = r;
    } else {
      setInuse(p, oldsize + dvs);
      gm.dvsize = 0;
      gm.dv = nullptr;
    }
    return p;
  }
  if (!cinuse(next)) {
    size_t nextsize = chunksize(next);
    if (oldsize + nextsize < nb) return nullptr;
    size_t rsize = oldsize + nextsize - nb;
    unlinkChunk(next, nextsize);
    if (rsize < MIN_CHUNK_SIZE) {
      setInuse(p, oldsize + nextsize);
    } else {
      Chunk* r = chunkPlus(p, nb);
      setInuse(p, nb);
      setInuse(r, rsize);
      disposeChunk(r, rsize, false);
    }
    return p;
  }
  return nullptr;
}

void* internalMemalign(size_t alignment, size_t bytes) {
  if (alignment < MIN_CHUNK_SIZE) alignment = MIN_CHUNK_SIZE;
  if ((alignment & (alignment - 1)) != 0) {
    size_t a = MALLOC_ALIGNMENT << 1;
    while (a < alignment) a <<= 1;
    alignment = a;
  }
  if (bytes >= MAX_REQUEST - alignment) return nullptr;
  size_t nb = request2size(bytes);
  size_t req = nb + alignment + MIN_CHUNK_SIZE - CHUNK_OVERHEAD;
  void* mem = internalMalloc(req);
  if (mem == nullptr) return nullptr;
  Chunk* p = mem2chunk(mem);
  if (((size_t)mem & (alignment - 1)) != 0) {
    // the first aligned spot at least a minimum chunk in; the lead goes back to the heap
    char* br = (char*)mem2chunk((void*)(((size_t)mem + alignment - 1) & (0 - alignment)));
    char* pos = (size_t)(br - (char*)p) >= MIN_CHUNK_SIZE ? br : br + alignment;
    Chunk* newp = (Chunk*)pos;
    size_t leadsize = pos - (char*)p;
    size_t newsize = chunksize(p) - leadsize;
    if (isMmapped(p)) {
      newp->prevFoot = p->prevFoot + leadsize;
      newp->head = newsize;
    } else {
      setInuse(newp, newsize);
      setInuse(p, leadsize);
      disposeChunk(p, leadsize, false);
    }
    p = newp;
  }
  if (!isMmapped(p)) {
    size_t size = chunksize(p);
    if (size > nb + MIN_CHUNK_SIZE) {
      size_t remainderSize = size - nb;
      Chunk* remainder = chunkPlus(p, nb);
      setInuse(p, nb);
      setInuse(remainder, remainderSize);
      disposeChunk(remainder, remainderSize, false);
    }
  }
  return chunk2mem(p);
}

// Several blocks carved from one chunk (opts 1: all of sizes[0]; opts 2: cleared).
void** ialloc(size_t n, size_t* sizes, int opts, void** chunks) {
  void** marray;
  size_t arraySize;
  if (chunks != nullptr) {
    if (n == 0) return chunks;
    marray = chunks;
    arraySize = 0;
  } else {
    if (n == 0) return (void**)internalMalloc(0);
    marray = nullptr;
    arraySize = request2size(n * sizeof(void*));
  }
  size_t elementSize, contentsSize;
  if (opts & 1) {
    elementSize = request2size(*sizes);
    contentsSize = n * elementSize;
  } else {
    elementSize = 0;
    contentsSize = 0;
    for (size_t i = 0; i != n; ++i) contentsSize += request2size(sizes[i]);
  }
  size_t size = contentsSize + arraySize;
  // no direct mapping: the blocks must be ordinary chunks that can be released one by one
  bool wasEnabled = useMmap();
  gm.mflags &= ~USE_MMAP_BIT;
  void* mem = internalMalloc(size - CHUNK_OVERHEAD);
  if (wasEnabled) gm.mflags |= USE_MMAP_BIT;
  if (mem == nullptr) return nullptr;

  Chunk* p = mem2chunk(mem);
  size_t remainderSize = chunksize(p);
  if (opts & 2) memset(mem, 0, remainderSize - SIZE_T_SIZE - arraySize);
  if (marray == nullptr) {
    Chunk* arrayChunk = chunkPlus(p, contentsSize);
    size_t arrayChunkSize = remainderSize - contentsSize;
    marray = (void**)chunk2mem(arrayChunk);
    setSizeAndPinuseOfInuseChunk(arrayChunk, arrayChunkSize);
    remainderSize = contentsSize;
  }
  for (size_t i = 0;; ++i) {
    marray[i] = chunk2mem(p);
    if (i != n - 1) {
      size = elementSize != 0 ? elementSize : request2size(sizes[i]);
      remainderSize -= size;
      setSizeAndPinuseOfInuseChunk(p, size);
      p = chunkPlus(p, size);
    } else {
      // the last one takes any slack
      setSizeAndPinuseOfInuseChunk(p, remainderSize);
      break;
    }
  }
  return marray;
}

// Bytes in use and free over the ordinary chunks of every segment.
void walkHeap(size_t* sum, size_t* mfree, size_t* nfree) {
  *nfree = 1;  // the top
  *mfree = gm.topsize + TOP_FOOT_SIZE;
  *sum = *mfree;
  for (Segment* s = &gm.seg; s; s = s->next) {
    Chunk* q = alignAsChunk(s->base);
    while (segmentHolds(s, q) && q != gm.top && q->head != FENCEPOST_HEAD) {
      size_t sz = chunksize(q);
      *sum += sz;
      if (!isInuse(q)) {
        *mfree += sz;
        ++*nfree;
      }
      q = nextChunk(q);
    }
  }
}

}  // namespace

// ---- entry points

void* dlmalloc(size_t bytes) {
  enter();
  return internalMalloc(bytes);
}

void dlfree(void* mem) {
  enter();
  if (mem != nullptr) internalFree(mem);
}

void* dlrealloc(void* oldmem, size_t bytes) {
  enter();
  if (oldmem == nullptr) return internalMalloc(bytes);
  if (bytes >= MAX_REQUEST) return nullptr;
  size_t nb = request2size(bytes);
  Chunk* oldp = mem2chunk(oldmem);
  Chunk* newp = tryReallocChunk(oldp, nb);
  if (newp != nullptr) return chunk2mem(newp);
  void* mem = internalMalloc(bytes);
  if (mem != nullptr) {
    size_t oc = chunksize(oldp) - overheadFor(oldp);
    memcpy(mem, oldmem, oc < bytes ? oc : bytes);
    internalFree(oldmem);
  }
  return mem;
}

void* dlcalloc(size_t count, size_t size) {
  enter();
  size_t req = 0;
  if (count != 0) {
    req = count * size;
    if (((count | size) & ~(size_t)0xFFFF) && req / count != size) req = MAX_SIZE_T;
  }
  void* mem = internalMalloc(req);
  if (mem != nullptr && !isMmapped(mem2chunk(mem))) memset(mem, 0, req);
  return mem;
}

void* dlmemalign(size_t alignment, size_t bytes) {
  enter();
  if (alignment <= MALLOC_ALIGNMENT) return internalMalloc(bytes);
  return internalMemalign(alignment, bytes);
}

void* dlvalloc(size_t bytes) {
  enter();
  return dlmemalign(mparams.pageSize, bytes);
}

void* dlpvalloc(size_t bytes) {
  enter();
  size_t ps = mparams.pageSize;
  return dlmemalign(ps, (bytes + ps - 1) & ~(ps - 1));
}

void** dlindependent_calloc(size_t count, size_t elemSize, void** chunks) {
  enter();
  size_t sz = elemSize;
  return ialloc(count, &sz, 3, chunks);
}

void** dlindependent_comalloc(size_t count, size_t* sizes, void** chunks) {
  enter();
  return ialloc(count, sizes, 0, chunks);
}

int dlmalloc_trim(size_t pad) {
  enter();
  return sysTrim(pad);
}

size_t dlmalloc_footprint() { return gm.footprint; }
size_t dlmalloc_max_footprint() { return gm.maxFootprint; }

size_t dlmalloc_usable_size(void* mem) {
  if (mem != nullptr) {
    Chunk* p = mem2chunk(mem);
    if (isInuse(p)) return chunksize(p) - overheadFor(p);
  }
  return 0;
}

int dlmallopt(int param, int value) {
  enter();
  size_t val = value == -1 ? MAX_SIZE_T : (size_t)value;
  switch (param) {
    case M_TRIM_THRESHOLD:
      mparams.trimThreshold = val;
      return 1;
    case M_GRANULARITY:
      if (val >= mparams.pageSize && (val & (val - 1)) == 0) {
        mparams.granularity = val;
        return 1;
      }
      return 0;
    case M_MMAP_THRESHOLD:
      mparams.mmapThreshold = val;
      return 1;
    default:
      return 0;
  }
}

struct mallinfo dlmallinfo() {
  enter();
  struct mallinfo nm = {};
  if (isInitialized()) {
    size_t sum, mfree, nfree;
    walkHeap(&sum, &mfree, &nfree);
    nm.arena = sum;
    nm.ordblks = nfree;
    nm.hblkhd = gm.footprint - sum;
    nm.usmblks = gm.maxFootprint;
    nm.uordblks = gm.footprint - mfree;
    nm.fordblks = mfree;
    nm.keepcost = gm.topsize;
  }
  return nm;
}

void dlmalloc_stats() {
  enter();
  size_t maxfp = 0, fp = 0, used = 0;
  if (isInitialized()) {
    size_t sum, mfree, nfree;
    walkHeap(&sum, &mfree, &nfree);
    maxfp = gm.maxFootprint;
    fp = gm.footprint;
    used = fp - mfree;
  }
  fprintf(stderr, "max system bytes = %10lu\n", (unsigned long)maxfp);
  fprintf(stderr, "system bytes     = %10lu\n", (unsigned long)fp);
  fprintf(stderr, "in use bytes     = %10lu\n", (unsigned long)used);
}

// The audio library's stream-free sync is the one caller off the main thread. It only pushes
// the block onto a lock-free list (linked through the block's own first word, which nobody
// uses any more); the main thread takes the whole list with one exchange at its next heap call
// and releases the blocks there. A push races only with other pushes and with that exchange,
// so the list needs no lock and has no ABA problem, and the heap itself stays single-threaded.
void dlfreeDeferred(void* mem) {
  if (mem == nullptr) return;
  void* head = deferredHead.load(std::memory_order_relaxed);
  do {
    *(void**)mem = head;
  } while (!deferredHead.compare_exchange_weak(head, mem, std::memory_order_release,
                                               std::memory_order_relaxed));
}

void dlfreeDeferredNow() { enter(); }

// ---- the global operator new and delete over the engine heap: null on failure, no throw
// (the programs are built with -fcheck-new, so a null result skips the constructor)

void* operator new(size_t size) { return dlmalloc(size); }
void* operator new[](size_t size) { return dlmalloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return dlmalloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return dlmalloc(size); }
void* operator new(size_t size, std::align_val_t a) { return dlmemalign((size_t)a, size); }
void* operator new[](size_t size, std::align_val_t a) { return dlmemalign((size_t)a, size); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return dlmemalign((size_t)a, size);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return dlmemalign((size_t)a, size);
}
void operator delete(void* p) noexcept { dlfree(p); }
void operator delete[](void* p) noexcept { dlfree(p); }
void operator delete(void* p, size_t) noexcept { dlfree(p); }
void operator delete[](void* p, size_t) noexcept { dlfree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { dlfree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { dlfree(p); }
void operator delete(void* p, std::align_val_t) noexcept { dlfree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { dlfree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { dlfree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { dlfree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { dlfree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { dlfree(p); }
