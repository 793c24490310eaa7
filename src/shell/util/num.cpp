/*
 * Prints a 32-bit number; 12 bytes fit -2147483648 and its zero.
 */
#include "shell/util/num.h"

#include <cstdio>

void num_to_cstr(SInt32 number, char* out) { std::snprintf(out, 12, "%ld", long(number)); }
