#include "random.h"

Random gameRandom = {12345};
