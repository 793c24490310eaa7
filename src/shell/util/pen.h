// The pen of the current port and of its native device context together.
#pragma once

#include <cstdint>

void pen_move_to(int16_t h, int16_t v);
