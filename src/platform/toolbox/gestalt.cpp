/*
 * Answers selectors from compile-time constants, so nothing is probed at run time and repeated
 * calls agree.
 */
#include "platform/toolbox/gestalt.h"

#include "platform/toolbox/macerrors.h"

namespace {
// 'snd ': stereo output (bit 0) and 16-bit sound (bit 7).
constexpr SInt32 kSoundAttributes = (1 << 0) | (1 << 7);
}

OSErr Gestalt(OSType selector, SInt32* response) {
  if (!response) return paramErr;
  switch (selector) {
    case gestaltQuickTime:
      *response = static_cast<SInt32>(kGestaltQuickTimeVersion);
      return noErr;
    case gestaltSoundAttr:
      *response = kSoundAttributes;
      return noErr;
    // The constant is a bit number, not a mask: shifting 1 by 0 gives 1.
    case gestaltAppearanceAttr:
      *response = 1 << gestaltAppearanceExists;
      return noErr;
    case gestaltQuickdrawVersion:
      *response = static_cast<SInt32>(kGestaltQuickdrawVersion);
      return noErr;
    // Zero keeps a caller that ignores the error from reading stale data.
    default:
      *response = 0;
      return gestaltUndefSelectorErr;
  }
}
