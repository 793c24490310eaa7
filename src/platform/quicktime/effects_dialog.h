// The standard effect parameter dialog: a list of effects, the chosen one's
// parameters and a preview picture drawn through it. The dialog is modeless to the
// Toolbox: the caller runs the event loop and hands each event to
// QTIsStandardParameterDialogEvent, so the program's windows go on drawing and its
// movies playing while the dialog is up.
//
// Headless, the dialog asks the responder as kind "options" with the text "Choose an
// Effect": code 0 cancels; otherwise "effect=<n>" picks the n-th entry of the list
// (0 the first, "None" when it is listed) or "effect=<name>" the entry of that name,
// "key=value" sets a parameter, "key~value" interpolates it to that end value, and a
// path ending in ".png" saves a picture of the dialog there. A scripted answer is
// given at the first null event after the dialog's first turn of the loop.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/effects.h"
#include "platform/toolbox/events.h"

// A list of effects: for the i-th (from 1) a 'type' atom of id i (the effect type,
// big-endian) and a 'name' atom of id i (its name). "None" is listed first with type
// 0 when asked.
constexpr OSType kEffectTypeAtom = FOUR_CC("type");
constexpr OSType kEffectNameAtom = FOUR_CC("name");
enum : int32_t { elOptionsIncludeNoneInList = 1 };
OSErr QTGetEffectsList(QTAtomContainer* list, int32_t minSources, int32_t maxSources, int32_t getOptions);

using QTParameterDialog = int32_t;
enum : int32_t {
  pdOptionsCollectOneValue = 1,
  pdOptionsAllowOptionalInterpolations = 2,  // each number may move to an end value
};
// Opens the dialog over the list and the parameters (whose effect is chosen at
// first). The parameters are rewritten only when the dialog is confirmed.
OSErr QTCreateStandardParameterDialog(QTAtomContainer effectList, QTAtomContainer parameters,
                                      int32_t dialogOptions, QTParameterDialog* createdDialog);

enum : int32_t { pdActionSetPreviewPicture = 6 };
struct QTParamPreviewRecord {
  int32_t sourceID;  // 1: the first source
  PicHandle sourcePicture;  // the dialog keeps a copy
};
// paramErr for an unknown dialog or action.
OSErr QTStandardParameterDialogDoAction(QTParameterDialog dialog, int32_t action, void* params);

// What the dialog made of an event: noErr (it was the dialog's, go on),
// featureUnsupported (not the dialog's: the caller handles it),
// codecParameterDialogConfirm (confirmed, the parameters rewritten) or
// userCanceledErr (cancelled, the parameters as they were).
constexpr OSErr codecParameterDialogConfirm = -8986;
OSErr QTIsStandardParameterDialogEvent(EventRecord* event, QTParameterDialog dialog);
OSErr QTDismissStandardParameterDialog(QTParameterDialog dialog);
