// Video effect components: filters of the codec library's filter graphs offered as
// effects, each with its parameters described by the filter's own options. An
// effect's parameters live in an atom container: 'what' (the effect type,
// big-endian), 'src ' (the source name, native order) and one 'optn' atom per
// parameter holding "key=value". One filter graph renders one effect sequence.
#pragma once

#include <cstdint>
#include <string>

#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/export.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/movies.h"

constexpr uint32_t effectComponentFlag = 0x40000;  // the effect flag of an 'imdc' component
constexpr OSType kParameterWhatName = FOUR_CC("what");
constexpr OSType kParameterSourceName = FOUR_CC("src ");
constexpr OSType kEffectSourceName = FOUR_CC("srcA");
constexpr OSType kEffectParameterName = FOUR_CC("optn");
// A parameter's value at the end of the effect's span, "key=value" like 'optn', for
// a parameter that moves from its 'optn' value to this one over the span.
constexpr OSType kEffectParameterEndName = FOUR_CC("oend");
constexpr OSType kEffectSourceCount = FOUR_CC("srcs");
constexpr OSType kNoEffectType = 0;

// The installed effect components, in the order the Component Manager lists them
// (index 1 .. count).
int16_t CountEffectComponents();
// Subtype, manufacturer and name of one; paramErr for an index out of range.
OSErr GetEffectComponentInfo(int16_t index, OSType* subtype, OSType* manufacturer, std::string* name);
// The effect's parameter description: a new container whose root holds one 'srcs'
// atom (the number of sources, native 32-bit) and one 'optn' atom per parameter
// holding its key. couldNotFindEffect (-2104) for an unknown type.
constexpr OSErr couldNotFindEffect = -2104;
OSErr GetEffectParameterDescription(OSType subtype, QTAtomContainer* description);

// One effect rendering: the effect of `parameters` drawn into `destination` (a
// 32-bit GWorld) from `source` (32-bit, the destination's size; null for a
// generator). The parameters are read once, when the sequence begins; keys the
// effect does not know and values outside an option's range are ignored.
struct EffectSequenceRecord;
using EffectSequence = EffectSequenceRecord*;
OSErr EffectSequenceBegin(EffectSequence* seq, const ImageDescription* effectDesc, const void* parameters,
                          int32_t parametersSize, GWorldPtr destination);
OSErr EffectSequenceSetSource(EffectSequence seq, GWorldPtr source);
// Renders the frame at time/scale of the effect's span.
OSErr EffectSequenceFrameWhen(EffectSequence seq, TimeValue time, TimeScale scale);
void EffectSequenceEnd(EffectSequence seq);

// The filter graph (in the codec library's own text form) that a parameter
// container describes; empty when it names no known effect.
std::string effect_graph_text(const void* parameters, int32_t parametersSize);
