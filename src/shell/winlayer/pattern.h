// Patterns from the application's 'PAT#' lists.
#pragma once

#include "platform/quickdraw/quickdraw.h"

// Copies pattern `index` (from 1) of 'PAT#' list `list_id` into `out`: the patterns
// 1 to index are copied in turn, so with an index past the list the last one stays.
// Nothing happens when the list is missing or index is below 1.
void pattern_get_indexed(Pattern* out, SInt16 list_id, SInt16 index);
