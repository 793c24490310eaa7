#include "shell/winlayer/pattern.h"

#include "platform/toolbox/resources.h"

// Patterns past the end of the list leave the output as it is, so copying 1 to
// index in turn leaves the last one there.
void pattern_get_indexed(Pattern* out, SInt16 list_id, SInt16 index) {
  if (!out || index < 1 || !GetResource(FOUR_CC("PAT#"), list_id)) return;
  for (SInt16 i = 1; i <= index; ++i) GetIndPattern(out, list_id, i);
}
