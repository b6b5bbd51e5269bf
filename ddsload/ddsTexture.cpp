// The DDS texture loader: the file's levels copied into a managed texture.
#include "ddsTexture.h"

#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <cstring>

#include "d3d.h"
#include "ddsload.h"
#include "log.h"
#include "platform.h"

bool readWholeFile(const char* path, yx_dynArray<uint8_t>& bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  if (size >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    bytes.resize((int)size);
    ok = fread(bytes.getData(), 1, (size_t)size, f) == (size_t)size;
  }
  fclose(f);
  return ok;
}

static uint32_t atLeast1(uint32_t v) { return v ? v : 1; }

Texture* loadDdsTexture(const char* name) {
  char path[260];
  resolvePath(path, name);
  yx_dynArray<uint8_t> file;
  if (!readWholeFile(path, file)) fatalError("Error loading file '%s'", path);

  const uint8_t* data;
  uint32_t topSize, format, width, height, mipCount;
  if (!getDdsInfo(file.getData(), (uint32_t)file.getNum(), data, topSize, format, width, height, mipCount))
    fatalError("Texture '%s' is not a DDS", path);

  Texture* t = createTexture((int)width, (int)height, (int)mipCount, 0, (int)format, D3DPOOL_MANAGED);
  if (!t) fatalError("Error creating texture from '%s'", path);

  bool blocks = ddsIsBlockFormat(format);
  uint32_t blockBytes = format == DDS_FORMAT_DXT1 ? 8 : 16;
  for (uint32_t i = 0; i < mipCount; i++) {
    D3DLOCKED_RECT r;
    HRESULT hr = getD3DTexture(t)->LockRect(i, &r, nullptr, 0);
    if (FAILED(hr)) fatalError("error loading texture '%s' (code 0x%08X)", path, (unsigned)hr);
    uint32_t w = atLeast1(i < 32 ? width >> i : 0), h = atLeast1(i < 32 ? height >> i : 0);
    if (blocks) {
      uint32_t n = atLeast1((w + 3) / 4) * atLeast1((h + 3) / 4) * blockBytes;
      memcpy(r.pBits, data, n);
      data += n;
    } else {
      for (uint32_t y = 0; y < h; y++) {
        memcpy((uint8_t*)r.pBits + y * r.Pitch, data, w * 4);
        data += w * 4;
      }
    }
    getD3DTexture(t)->UnlockRect(i);
  }
  logMessage("loaded DDS texture '%s'", path);
  return t;
}
