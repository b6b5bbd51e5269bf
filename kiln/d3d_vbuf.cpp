// Vertex and 16-bit index buffers in two tables of 1000 entries. Static buffers live in the
// managed pool; dynamic ones in the default pool, released before a device reset and
// recreated after it under the same handle.
#include <d3d9.h>

#include "d3d.h"
#include "log.h"

VertexBuffer vertexBufferTable[MAX_BUFFERS];
IndexBuffer indexBufferTable[MAX_BUFFERS];

// Set from the release before a device reset until the buffers are recreated: the stale
// pointers of dynamic entries then only mark them in use and must not be touched, also when
// the reset fails and is tried again.
static bool dynamicReleased;

static bool isStatic(int flags) { return (flags & BUFFER_STATIC) != 0; }
static DWORD usageOf(int flags) { return isStatic(flags) ? D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC; }
static D3DPOOL poolOf(int flags) { return isStatic(flags) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT; }
static DWORD lockFlagsOf(int flags) { return isStatic(flags) ? D3DLOCK_NOSYSLOCK : D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK; }

template <class B>
static auto live(B* b) -> decltype(b->buffer) {
  if (!b || (dynamicReleased && !isStatic(b->flags))) return nullptr;
  return b->buffer;
}

template <class B>
static B* freeEntry(B (&table)[MAX_BUFFERS]) {
  for (B& b : table)
    if (!b.buffer) return &b;
  return nullptr;
}

static HRESULT createD3DBuffer(VertexBuffer* b) {
  b->buffer = nullptr;
  HRESULT hr = d3dDevice->CreateVertexBuffer(b->size, usageOf(b->flags), 0, poolOf(b->flags), &b->buffer, nullptr);
  if (FAILED(hr)) b->buffer = nullptr;
  return hr;
}

static HRESULT createD3DBuffer(IndexBuffer* b) {
  b->buffer = nullptr;
  HRESULT hr = d3dDevice->CreateIndexBuffer(b->size, usageOf(b->flags), D3DFMT_INDEX16, poolOf(b->flags), &b->buffer,
                                            nullptr);
  if (FAILED(hr)) b->buffer = nullptr;
  return hr;
}

VertexBuffer* createVertexBuffer(int size, int flags) {
  IDirect3DDevice9* d3d = d3dDevice;
  ASSERT(d3d);
  VertexBuffer* b = freeEntry(vertexBufferTable);
  if (!b) {
    logMessage("reached MAX_BUFFERS for VB");
    return nullptr;
  }
  b->size = size;
  b->flags = flags;
  HRESULT hr = createD3DBuffer(b);
  if (FAILED(hr)) {
    logMessage("error creating VB (code 0x%08X)", (unsigned)hr);
    *b = VertexBuffer{};
    return nullptr;
  }
  if (!b->buffer) return nullptr;
  // made while the device waits for its reset: released now, created again after it
  if (!live(b)) b->buffer->Release();
  return b;
}

IndexBuffer* createIndexBuffer(int count, int flags) {
  IDirect3DDevice9* d3d = d3dDevice;
  ASSERT(d3d);
  IndexBuffer* b = freeEntry(indexBufferTable);
  if (!b) {
    logMessage("reached MAX_BUFFERS for IB");
    return nullptr;
  }
  b->size = 2 * count;
  b->flags = flags;
  HRESULT hr = createD3DBuffer(b);
  if (FAILED(hr)) {
    logMessage("error creating IB (code 0x%08X)", (unsigned)hr);
    *b = IndexBuffer{};
    return nullptr;
  }
  if (!b->buffer) return nullptr;
  // made while the device waits for its reset: released now, created again after it
  if (!live(b)) b->buffer->Release();
  return b;
}

void releaseVertexBuffer(VertexBuffer* b) {
  if (!b) return;
  if (live(b)) b->buffer->Release();
  *b = VertexBuffer{};
}

void releaseIndexBuffer(IndexBuffer* b) {
  if (!b) return;
  if (live(b)) b->buffer->Release();
  *b = IndexBuffer{};
}

void* lockVertexBuffer(VertexBuffer* b, int offset, int size) {
  if (!live(b)) return nullptr;
  void* p = nullptr;
  if (FAILED(b->buffer->Lock(offset, size, &p, lockFlagsOf(b->flags)))) return nullptr;
  return p;
}

void* lockIndexBuffer(IndexBuffer* b, int offset, int size) {
  if (!live(b)) return nullptr;
  void* p = nullptr;
  if (FAILED(b->buffer->Lock(offset, size, &p, lockFlagsOf(b->flags)))) return nullptr;
  return p;
}

void unlockVertexBuffer(VertexBuffer* b) {
  if (live(b)) b->buffer->Unlock();
}

void unlockIndexBuffer(IndexBuffer* b) {
  if (live(b)) b->buffer->Unlock();
}

void setStreamSource(int stream, VertexBuffer* b, int offset, int stride) {
  d3dDevice->SetStreamSource(stream, live(b), offset, stride);
}

void setIndices(IndexBuffer* b) { d3dDevice->SetIndices(live(b)); }

void releaseDynamicBuffers() {
  d3dDevice->SetIndices(nullptr);
  for (UINT s = 0; s < 16; s++) d3dDevice->SetStreamSource(s, nullptr, 0, 0);
  if (dynamicReleased) return;
  // the stale pointer stays as the mark that the entry is in use
  for (VertexBuffer& b : vertexBufferTable)
    if (b.buffer && !isStatic(b.flags)) b.buffer->Release();
  for (IndexBuffer& b : indexBufferTable)
    if (b.buffer && !isStatic(b.flags)) b.buffer->Release();
  dynamicReleased = true;
}

void recreateDynamicBuffers() {
  if (!dynamicReleased) return;
  dynamicReleased = false;
  for (VertexBuffer& b : vertexBufferTable) {
    if (!b.buffer || isStatic(b.flags)) continue;
    HRESULT hr = createD3DBuffer(&b);
    if (FAILED(hr)) logMessage("error creating VB (code 0x%08X)", (unsigned)hr);
  }
  for (IndexBuffer& b : indexBufferTable) {
    if (!b.buffer || isStatic(b.flags)) continue;
    HRESULT hr = createD3DBuffer(&b);
    if (FAILED(hr)) logMessage("error creating IB (code 0x%08X)", (unsigned)hr);
  }
}

void releaseAllBuffers() {
  for (VertexBuffer& b : vertexBufferTable) releaseVertexBuffer(&b);
  for (IndexBuffer& b : indexBufferTable) releaseIndexBuffer(&b);
  dynamicReleased = false;
}
