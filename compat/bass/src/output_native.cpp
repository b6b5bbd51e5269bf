// Native builds have no audio device: BASS_Init fails as it does on a machine
// without one. Tests start the core with initWithoutOutput and mix themselves.
#define VOXRISE_BASS_BUILD
#include "../bass.h"
#include "core.h"

namespace vxbass {

Output *openOutput(int device, int *err) {
  (void)device;
  *err = BASS_ERROR_DEVICE;
  return nullptr;
}

} // namespace vxbass
