// A program linked with the engine whose one assertion fails.
#include "app.h"
#include "log.h"

int main() {
  fatalShutdownRoutine = closeAllSystems;
  logMessage("probe started");
  ASSERT(1 + 1 == 3);
  logMessage("not reached");
  return 0;
}
