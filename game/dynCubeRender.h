// Instanced cube renderer: one shared cube mesh on stream 0, 12-byte instance records on
// stream 1, drawn with "cube.sh". Renderers queue cubes into one dynamic batch:
//
//   beginCubes();
//   setCubeTransform(objectMatrix);
//   addCube(16 * x, 16 * y, 16 * z, 0xFF808080);
//   drawVoxels(grid, 1, w, w * h, w, h, d, palette, x, y, z, 0);
//   endCubes();
//
// Positions are in sixteenths of a voxel. c0-c3 (view x projection), c5 (light direction)
// and c6 (depth plane) must hold the frame's values when a batch begins; setCubeTransform
// rewrites them for an object and endCubes restores them.
#pragma once

#include <cstdint>

#include "kiln/vecmath.h"

struct VertexBuffer;
struct IndexBuffer;
struct Shader;
struct VertexDeclElement;
struct IDirect3DVertexDeclaration9;

// One instance as it lies in the instance buffer.
struct CubeInstance {
  uint16_t x16Low;   // x16 & 0x7FFF; bit 15: a double-size (2 x 2 x 2) block
  int16_t y16;
  int16_t z16;
  int16_t x16High;   // x16 >> 15
  uint32_t colour;   // 0xAARRGGBB
};
static_assert(sizeof(CubeInstance) == 12, "CubeInstance is 12 bytes");

enum {
  CUBE_BATCH_INSTANCES = 0x4000,
  CUBE_INSTANCE_VB_SIZE = 0x30000,
  CUBE_DOUBLE_SIZE = 0x8000,
};

// drawVoxels flags
enum {
  VOXELS_MIRROR_X = 1,
  VOXELS_MIRROR_Y = 2,
  VOXELS_MIRROR_Z = 4,
  VOXELS_SWAP_XY = 8,
  VOXELS_SWAP_YZ = 0x10,
  VOXELS_SWAP_ZX = 0x20,
};

extern const uint8_t cubeVertices[24][8];
extern const uint16_t cubeIndices[36];
extern const VertexDeclElement cubeVertexDecl[];

extern IDirect3DVertexDeclaration9* cubeDecl;
extern Shader* cubeShader;
extern VertexBuffer* cubeInstanceVB;
extern VertexBuffer* cubeVB;
extern IndexBuffer* cubeIB;
extern int cubeBatchCount;
extern mat4 cubeViewProj;
extern mat4 cubeTransform;
// The scene's light direction (unit, w = 0), which c5 holds without an object transform.
extern vec4 lightDirection;
// Instanced draws issued and the instances they drew, since start (tests, statistics).
extern int cubeDrawCalls;
extern int cubeDrawnInstances;

// Creates declaration, shader and buffers; "Can't create cube VB" when a buffer fails.
void initCubeRenderer();
void freeCubeRenderer();

void beginCubes();
void endCubes();
// Draws the queued instances and unlocks the buffer; without force only when some are queued.
void flushCubes(bool force);
void addCube(int x16, int y16, int z16, uint32_t colour);
// Flushes first when m differs from the current transform, then uploads its constants.
void setCubeTransform(const mat4& m);
// Queues every exposed non-empty voxel of a grid of w x h x d bytes with the given byte
// steps; palette gives each byte's colour. Flags: VOXELS_*.
void drawVoxels(const uint8_t* data, int sx, int sy, int sz, int w, int h, int d, const uint32_t* palette, int x,
                int y, int z, int flags);
// Locks the instance buffer when it is not locked ("vbPtr" when the lock fails).
void lockCubeBatch();
// Whether the instance buffer is locked now.
bool cubeBatchLocked();
// Where the next instance goes in the locked buffer, null when unlocked (tests).
const uint8_t* cubeBatchWritePointer();
// The three buffers and the declaration; initCubeRenderer adds the shader.
void createCubeBuffers();

// Writes one instance record with streaming stores.
inline void storeCubeInstance(uint8_t* p, int word0, int word1, int word2, int word3, uint32_t colour) {
  streamStore32(p, (word0 & 0xFFFF) | (word1 << 16));
  streamStore32(p + 4, (word2 & 0xFFFF) | (word3 << 16));
  streamStore32(p + 8, (int)colour);
}
