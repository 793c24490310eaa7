// Video effect components: filters of the codec library's filter graphs offered as
// effects, each with its parameters described by the filter's own options (or by
// a form of the program's own), and generators the program draws itself. An
// effect's parameters live in an atom container: 'what' (the effect type,
// big-endian), 'src ' (the source name, native order) and one 'optn' atom per
// parameter holding "key=value". One filter graph renders one filter's sequence.
#pragma once

#include <cstdint>
#include <string>

#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/export.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/movie_edit.h"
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
// 32-bit GWorld) from `source` (32-bit, the destination's size). A generator
// draws from the time alone; its picture is laid over the picture beneath it (the
// source when one is set, else the destination's own pixels) by the transfer mode:
// 0 copies it whole, graphicsModeStraightAlpha (256) and graphicsModeComposition
// (259) let its alpha show what is beneath; ripple displaces that picture. The
// parameters are read once, when the sequence begins; keys the effect does not
// know and values outside an option's range are ignored.
struct EffectSequenceRecord;
using EffectSequence = EffectSequenceRecord*;
OSErr EffectSequenceBegin(EffectSequence* seq, const ImageDescription* effectDesc, const void* parameters,
                          int32_t parametersSize, GWorldPtr destination, int16_t transferMode = 0);
OSErr EffectSequenceSetSource(EffectSequence seq, GWorldPtr source);
// Renders the frame at time/scale of the effect's span.
OSErr EffectSequenceFrameWhen(EffectSequence seq, TimeValue time, TimeScale scale);
void EffectSequenceEnd(EffectSequence seq);

// The same rendering over plain pixel rows (A, R, G, B), for an effects track
// drawn by the movie: one frame of `type` at `percent` (0 to 100) of its span;
// `source` null for a generator, which draws over `destination`'s own pixels.
OSErr effect_render_pixels(OSType type, const void* parameters, int32_t parametersSize, int16_t transferMode,
                           double percent, const uint8_t* source, int32_t sourceRow, uint8_t* destination,
                           int32_t destinationRow, int width, int height);
// Whether `type` is an installed effect, and how many sources it takes.
bool effect_installed(OSType type, int16_t* sources = nullptr);

// The filter graph (in the codec library's own text form) that a parameter
// container describes; empty when it names no known effect or a generator.
std::string effect_graph_text(const void* parameters, int32_t parametersSize);
