// Voxel grids: loading from sprite PNG files and copying from the world.
#include "game/loadSprite.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

#include "game/dynCubeRender.h"
#include "game/world.h"
#include "kiln/log.h"
#include "kiln/platform.h"


void VoxelGrid::setSize(int nw, int nh, int nd, int numColors) {
  freeData();
  w = nw, h = nh, d = nd;
  palette = new uint32_t[numColors];
  voxels = new uint8_t[(size_t)nw * nh * nd];
  ASSERT(palette && voxels);
}

void VoxelGrid::freeData() {
  delete[] voxels;
  delete[] palette;
  voxels = 0;
  palette = 0;
}

void VoxelGrid::draw(int x, int y, int z, int flags) {
  drawVoxels(voxels, 1, w, w * h, w, h, d, palette, x, y, z, flags);
}

VoxelGrid* VoxelGrid::fromWorldBox(int x0, int y0, int z0, int x1, int y1, int z1) {
  int nx = x1 - x0 + 1, ny = y1 - y0 + 1, nz = z1 - z0 + 1;
  ASSERT(nx>0 && ny>0 && nz>0);
  ASSERT(z0>=0 && z1<WORLD_D);
  VoxelGrid* g = new VoxelGrid;
  ASSERT(g);
  g->setSize(nx, ny, nz, 256);
  memcpy(g->palette, levelPalette, sizeof levelPalette);
  uint8_t* out = g->voxels;
  for (int z = z0; z <= z1; z++)
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) *out++ = worldGrid[z][y & (WORLD_H - 1)][x & (WORLD_W - 1)];
  return g;
}

// An unsigned decimal number up to the first character that is not a digit.
static unsigned parseDim(const char* s) {
  unsigned v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (unsigned)(*s++ - '0');
  return v;
}

// One load. Everything the recovery point reads is set before it and not changed later; the
// grid is made only after the last check that can raise a PNG error.
struct PngLoad {
  png_structp png;
  png_infop info;
  FILE* file;
  VoxelGrid* grid;
};

static void readVoxels(PngLoad* L, int flags) {
  png_structp png = L->png;
  png_infop info = L->info;
  png_init_io(png, L->file);
  png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR, 0);

  unsigned width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  unsigned X = 0, Y = 0, Z = 0;
  png_textp text = 0;
  int numText = 0;
  png_get_text(png, info, &text, &numText);
  for (int i = 0; i < numText; i++) {
    if (!strcmp(text[i].key, "VoxelGridDimX")) X = parseDim(text[i].text);
    if (!strcmp(text[i].key, "VoxelGridDimY")) Y = parseDim(text[i].text);
    if (!strcmp(text[i].key, "VoxelGridDimZ")) Z = parseDim(text[i].text);
  }
  if (!X || !Y || !Z) png_error(png, "no voxel grid dimensions in PNG");
  if ((uint64_t)X * Z != width || Y != height) png_error(png, "voxel and PNG image size mismatch");

  png_bytepp rows = png_get_rows(png, info);
  int colorType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info), channels = png_get_channels(png, info);
  VoxelGrid* g;
  if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    if (depth != 8 || channels != 4) png_error(png, "expected four 8-bit channels in PNG");
    uint32_t colors[256];
    int numColors = 1;
    colors[0] = 0;
    for (unsigned r = 0; r < height; r++) {
      for (unsigned c = 0; c < width; c++) {
        uint32_t v;
        memcpy(&v, rows[r] + 4 * c, 4);  // B, G, R, A: 0xAARRGGBB read little-endian
        int i = 0;
        while (i < numColors && colors[i] != v) i++;
        if (i < numColors) continue;
        if (numColors == 256) png_error(png, "too many colors in PNG voxel image");
        colors[numColors++] = v;
      }
    }
    g = L->grid = new VoxelGrid;
    ASSERT(g);
    g->setSize(X, Y, Z, numColors);
    memset(g->voxels, 0, (size_t)X * Y * Z);
    memcpy(g->palette, colors, numColors * sizeof colors[0]);
    int last = 0;
    for (unsigned r = 0; r < height; r++) {
      for (unsigned c = 0; c < width; c++) {
        uint32_t v;
        memcpy(&v, rows[r] + 4 * c, 4);
        int i = last;
        if (colors[i] != v) {
          i = 0;
          while (i < numColors && colors[i] != v) i++;
        }
        ASSERT(i<numColors);
        last = i;
        unsigned s = c / X, x = c % X, y = Y - 1 - r, z = (flags & VOXEL_PNG_REVERSE_Z) ? Z - 1 - s : s;
        g->voxels[x + X * (y + Y * z)] = (uint8_t)i;
      }
    }
  } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
    if (depth != 8 || channels != 1) png_error(png, "expected one 8-bit channel in palletized PNG");
    png_colorp plte = 0;
    int numPalette = 0;
    png_get_PLTE(png, info, &plte, &numPalette);
    png_bytep transAlpha = 0;
    int numTrans = 0;
    png_get_tRNS(png, info, &transAlpha, &numTrans, 0);
    if (numPalette < 1) png_error(png, "can't load palette from PNG");
    // The cube drawing looks every voxel byte up in the palette: a byte past it would read
    // beyond the palette's storage (libpng passes such indices through).
    for (unsigned r = 0; r < height; r++)
      for (unsigned c = 0; c < width; c++)
        if (rows[r][c] >= numPalette) png_error(png, "voxel color index past the PNG palette");
    g = L->grid = new VoxelGrid;
    ASSERT(g);
    g->setSize(X, Y, Z, numPalette);
    memset(g->voxels, 0, (size_t)X * Y * Z);
    for (int i = 0; i < numPalette; i++) {
      uint32_t a = transAlpha && i < numTrans ? transAlpha[i] : 255;
      g->palette[i] = a << 24 | (uint32_t)plte[i].red << 16 | (uint32_t)plte[i].green << 8 | plte[i].blue;
    }
    for (unsigned r = 0; r < height; r++) {
      for (unsigned c = 0; c < width; c++) {
        unsigned s = c / X, x = c % X, y = Y - 1 - r, z = (flags & VOXEL_PNG_REVERSE_Z) ? Z - 1 - s : s;
        g->voxels[x + X * (y + Y * z)] = rows[r][c];
      }
    }
  } else {
    png_error(png, "unsupported PNG color type");
  }
}

VoxelGrid* loadVoxelPng(const char* name, int flags) {
  char path[260];
  FILE* f = fopen(resolvePath(path, name), "rb");
  if (!f) return 0;
  PngLoad load = {0, 0, f, 0};
  PngLoad* L = &load;
  L->png = png_create_read_struct("1.5.2", 0, 0, 0);
  if (L->png) L->info = png_create_info_struct(L->png);
  if (!L->png || !L->info) {
    png_destroy_read_struct(&L->png, &L->info, 0);
    fclose(f);
    return 0;
  }
  if (setjmp(png_jmpbuf(L->png))) {
    png_destroy_read_struct(&L->png, &L->info, 0);
    fclose(L->file);
    return 0;
  }
  readVoxels(L, flags);
  VoxelGrid* g = L->grid;
  png_destroy_read_struct(&L->png, &L->info, 0);
  fclose(L->file);
  logMessage("voxel PNG from '%s' ok", name);
  return g;
}
