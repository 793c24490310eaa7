/*
 * Answers a fixed version number, which the slider stores at initialisation.
 */
#include "shell/winlayer/qd.h"

SInt32 qd_version() { return 0x230; }
