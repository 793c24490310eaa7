// PureVoice sound compressor settings: the codec's parameter atoms, kept with a
// setting as its audio codec settings ('QTAc').
#pragma once

#include "platform/toolbox/mactypes.h"

struct setting_record;

constexpr long kQclpContainerSize = 32;

// Replaces *container (disposed when set) by a new 32-byte container: a 'frma'
// atom naming 'Qclp', then a 'Qclp' atom holding one atom of the flavour ('Hclp'
// half rate, 'Fclp' full rate, 'Qclv' variable) with its flag. Atom sizes and types
// are big-endian; the flag (0 or 0x100) is in the platform's order. 0 or the
// memory error (*container is then none).
OSErr qclp_make_settings_atom(const setting_record& setting, Handle* container);
