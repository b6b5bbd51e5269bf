// Direct3D 9 layer: the device and its frame cycle, the texture table, vertex and index
// buffers, render states, vertex declarations, draws and render targets.
// Resources live in fixed tables and are known by handles (pointers to their entries), which
// stay valid across device resets.
#pragma once

#include <cstdint>

struct HWND__;
typedef HWND__* HWND;
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DSurface9;
struct IDirect3DTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DQuery9;
struct mat4;

// ---- device and frame (d3d_misc) ----

extern IDirect3D9* d3dObject;
extern IDirect3DDevice9* d3dDevice;
// The size the engine takes the back buffer to have; 0 x 0 resources follow it.
extern int backBufferWidth;
extern int backBufferHeight;
// Multisampling of the scene surfaces (0 none, 1 non-maskable); the back buffer has none.
extern int multisampleType;
extern int multisampleQuality;
extern IDirect3DSurface9* sceneTarget;
extern IDirect3DSurface9* sceneDepth;
// Two frames in flight at most: one event query per frame, and one to flush with.
extern IDirect3DQuery9* frameQueries[2];
extern int frameQueryIndex;
extern IDirect3DQuery9* flushQuery;

bool initD3D(HWND window, int width, int height);
void closeD3D();
// Resets the device for a new back-buffer size and window mode; 0 keeps the current width or
// height. Without force, the current size and mode return true at once (unless the scene
// surfaces are missing).
bool resizeD3D(int width, int height, bool fullscreen, bool force);
// False while the device is lost or its reset failed; a device left without its scene
// surfaces by a reset counts as lost and is reset again here.
bool checkDevice();
// Renders one frame through gameRender; false when nothing was rendered (no device, or the
// graphics card is two frames behind).
bool renderFrame(float t);
void presentFrame();
void presentLoadingScreen();
bool beginScene();
void endScene();
unsigned getFreeVideoMemory();
void waitForGpu();

// ---- texture table (d3d_texture) ----

// One entry; texture null = free. Width and height 0 = the back-buffer size.
struct Texture {
  IDirect3DTexture9* texture;
  int width;
  int height;
  int levels;
  int usage;   // D3DUSAGE flags
  int format;  // D3DFORMAT
  int pool;    // D3DPOOL: 0 default, 1 managed
};
enum { MAX_TEXTURES = 1000 };
extern Texture textureTable[MAX_TEXTURES];

Texture* createTexture(int width, int height, int levels, int usage, int format, int pool);
Texture* createManagedTexture(int width, int height);
Texture* createDynamicTexture(int width, int height);
Texture* wrapTexture(IDirect3DTexture9* texture);
void releaseTexture(Texture* t);
void* lockTexture(Texture* t, int* pitch, bool discard);
void unlockTexture(Texture* t);
IDirect3DTexture9* getD3DTexture(Texture* t);
void setTexture(int stage, Texture* t);
void setTextureFilter(int stage, bool linear);
// Engine addressing codes: 0 wrap, 2 border, any other clamp. v < 0 takes u's code, then
// w < 0 takes v's.
void setTextureAddress(int stage, int u, int v, int w);
// Engine texture-format code (1 A8R8G8B8 ... 8 A32B32G32R32F) to the Direct3D format, 0 if none.
int textureFormatFromCode(int code);

// device reset and shutdown
void releaseDefaultPoolTextures();
void recreateDefaultPoolTextures();
void releaseAllTextures();

// ---- vertex and index buffers (d3d_vbuf) ----

// One entry each; buffer null = free. Flags bit 0: static (managed pool), else dynamic
// (default pool, discarded at every lock).
struct VertexBuffer {
  IDirect3DVertexBuffer9* buffer;
  int size;
  int flags;
};
struct IndexBuffer {
  IDirect3DIndexBuffer9* buffer;
  int size;  // bytes: 2 x the index count
  int flags;
};
enum { MAX_BUFFERS = 1000, BUFFER_STATIC = 1 };
extern VertexBuffer vertexBufferTable[MAX_BUFFERS];
extern IndexBuffer indexBufferTable[MAX_BUFFERS];

VertexBuffer* createVertexBuffer(int size, int flags);
IndexBuffer* createIndexBuffer(int count, int flags);
void releaseVertexBuffer(VertexBuffer* b);
void releaseIndexBuffer(IndexBuffer* b);
// offset 0 and size 0 lock the whole buffer
void* lockVertexBuffer(VertexBuffer* b, int offset, int size);
void* lockIndexBuffer(IndexBuffer* b, int offset, int size);
void unlockVertexBuffer(VertexBuffer* b);
void unlockIndexBuffer(IndexBuffer* b);
void setStreamSource(int stream, VertexBuffer* b, int offset, int stride);
void setIndices(IndexBuffer* b);

// device reset and shutdown
void releaseDynamicBuffers();
void recreateDynamicBuffers();
void releaseAllBuffers();

// ---- vertex declarations (d3d_misc) ----

// The engine's vertex element; a list ends with an element of stream 255.
struct VertexDeclElement {
  uint16_t offset;
  uint8_t stream;
  uint8_t type;        // 1-4 FLOAT1-4, 5 D3DCOLOR, 6 SHORT2, 7 SHORT4
  uint8_t usage;       // 0 POSITION, 1 NORMAL, 2 COLOR, 3 TEXCOORD, other TANGENT
  uint8_t usageIndex;
};
static_assert(sizeof(VertexDeclElement) == 6, "VertexDeclElement is 6 bytes");
enum { MAX_VDECL_LEN = 32, MAX_VERTEX_DECLS = 64, VDECL_END_STREAM = 255 };
extern IDirect3DVertexDeclaration9* vertexDeclCache[MAX_VERTEX_DECLS];

// The cached declaration of the list, created on first use; failures are fatal.
IDirect3DVertexDeclaration9* getVertexDecl(const VertexDeclElement* elements);
void setVertexDecl(IDirect3DVertexDeclaration9* decl);
void releaseVertexDecls();

// ---- states, draws and render targets (d3d_render) ----

// count > 0: stream 0 drawn count times, stream 1 advanced per instance; else both back to 1.
void setInstancing(int count);
// Primitive types are Direct3D's: 2 line list, 4 triangle list, 5 triangle strip.
void drawIndexed(int type, int baseVertex, int minIndex, int vertexCount, int firstIndex, int primitiveCount);
void drawPrimitive(int type, int firstVertex, int primitiveCount);
// Clip space -1..1 at depth 0, with the caller's shader.
void drawFullscreenQuad();

void clearAll(uint32_t color);
void clearColor(uint32_t color);
void clearDepthStencil();

void setBlendOff();
void setBlendAdditive();
void setBlendScreen();
void setBlendAlpha();
void setBlendPremultiplied();
void setBlendMultiply();
void setAlphaTest(int reference);
void setCulling(bool on);
void setDepthTest(bool on);
void setDepthWrite(bool on);
void setColorWriteMask(unsigned mask);
void setWireframe(bool on);
void setStencilTest(unsigned mask, unsigned reference, int function);
void setStencilWrite(unsigned writeMask);

// The device's fixed-function transforms hold the current view and projection.
void setViewTransform(const mat4& m);
void setProjectionTransform(const mat4& m);
// view x projection, as the device holds them
mat4 getViewProjection();
// Left-handed perspective; fov is the vertical field of view in radians.
mat4 makePerspective(float fov, float aspect, float zNear, float zFar);
void setPerspectiveProjection(float fov, float aspect, float zNear, float zFar);

Texture* createRenderTexture(int width, int height, int formatCode);
Texture* createSceneImageTexture();
void setSceneTarget();
void resolveSceneToTexture(Texture* t);
void setRenderTexture(Texture* t, int index, bool depth);
void setBackBufferTarget();

// One transfer at a time through a system-memory staging surface.
void* beginTextureUpload(Texture* t, int* pitch);
bool endTextureUpload(Texture* t);
void* beginTextureReadBack(Texture* t, int* pitch);
bool endTextureReadBack(Texture* t);
// device shutdown: drops an open transfer
void releaseStagingSurface();
