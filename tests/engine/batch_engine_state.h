// The engine's state as the batch tests set it: these definitions take the place
// of the program's stand-ins for the engine in this test binary.
#pragma once

#include "platform/toolbox/mactypes.h"

struct batch_test_engine {
  SInt16 state = 1;  // 1 idle
  Boolean multi = 0;
  Boolean suspending = 0;
  Boolean resuming = 0;
};
extern batch_test_engine g_test_engine;
