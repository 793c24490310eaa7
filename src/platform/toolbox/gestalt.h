// Gestalt: the answers the program asks of the system.
//   'qtim'  QuickTime version 4.1 (0x04108000)
//   'snd '  Sound Manager attributes (the Sound Manager is 3.3 or later)
//   'appr'  the Appearance Manager is present, not in compatibility mode
//   'qd  '  QuickDraw version
// Every other selector, the Drag Manager's 'drag' included, is undefined.
#pragma once

#include "platform/toolbox/mactypes.h"

constexpr OSType gestaltQuickTime = FOUR_CC("qtim");
constexpr OSType gestaltSoundAttr = FOUR_CC("snd ");
constexpr OSType gestaltAppearanceAttr = FOUR_CC("appr");
constexpr OSType gestaltDragMgrAttr = FOUR_CC("drag");
constexpr OSType gestaltQuickdrawVersion = FOUR_CC("qd  ");

// Bits of the 'appr' answer.
constexpr int gestaltAppearanceExists = 0;
constexpr int gestaltAppearanceCompatMode = 1;
// Bit of the 'drag' answer (never given here).
constexpr int gestaltDragMgrPresent = 0;

// The QuickTime version answered for 'qtim'.
constexpr UInt32 kGestaltQuickTimeVersion = 0x04108000;
// The Sound Manager's version (3.3, final release) in the form of a version number.
constexpr UInt32 kGestaltSoundManagerVersion = 0x03308000;
// The QuickDraw version answered for 'qd  ' (colour QuickDraw 2.3).
constexpr UInt32 kGestaltQuickdrawVersion = 0x0230;

// noErr and the answer in *response, or gestaltUndefSelectorErr with *response 0.
OSErr Gestalt(OSType selector, SInt32* response);
