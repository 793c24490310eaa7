// QuickDraw stand-in: ports, offscreen graphics worlds, pixel maps, colour tables,
// regions, pen and text state, shape drawing, CopyBits and pictures.
//
// Pixel formats (what the program's own loops rely on):
//   32 bits  A, R, G, B bytes in memory order (the program writes alpha 0);
//   16 bits  x1-5-5-5 words, big-endian (bits 14-10 red, 9-5 green, 4-0 blue);
//   1-8 bits indexed through the pixel map's colour table, leftmost pixel in the
//            most significant bits.
// Rows run top row first at the low 15 bits of rowBytes (bit 15 marks a pixel map).
// Window ports are Qt RGB32 surfaces (see qdsurface.h), drawn through the same code.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

// ---------------------------------------------------------------------------
// Records

struct ColorSpec {
  int16_t value;
  RGBColor rgb;
};

// Byte layout as the program stores it: seed, flags, size (entries - 1), entries.
struct ColorTable {
  int32_t ctSeed;
  int16_t ctFlags;
  int16_t ctSize;
  ColorSpec ctTable[1];
};
using CTabPtr = ColorTable*;
using CTabHandle = ColorTable**;

struct ITab {
  int32_t iTabSeed;  // the seed of the colour table this was built for
  int16_t iTabRes;   // bits per component of the index
  uint8_t iTTable[1];
};
using ITabHandle = ITab**;

struct PixMap {
  Ptr baseAddr;
  int16_t rowBytes;  // bit 15 set: a pixel map
  Rect bounds;
  int16_t pmVersion;
  int16_t packType;
  int32_t packSize;
  Fixed hRes;
  Fixed vRes;
  int16_t pixelType;  // 0 indexed, 16 direct (RGBDirect)
  int16_t pixelSize;
  int16_t cmpCount;
  int16_t cmpSize;
  OSType pixelFormat;
  CTabHandle pmTable;
  void* pmExt;
};
using PixMapPtr = PixMap*;
using PixMapHandle = PixMap**;

// A 1-bit bitmap as pictures and CopyBits may pass it; rowBytes bit 15 clear.
struct BitMap {
  Ptr baseAddr;
  int16_t rowBytes;
  Rect bounds;
};

// The record is named GDeviceRecord (GDevice is its Toolbox name) so that headers
// which only forward-declare the device name the same type.
struct GDeviceRecord {
  int16_t gdRefNum;
  int16_t gdID;
  int16_t gdType;      // 0 indexed (clut), 2 direct
  ITabHandle gdITable;
  int16_t gdResPref;   // inverse-table resolution asked for
  int16_t gdFlags;
  PixMapHandle gdPMap;
  int32_t gdRefCon;
  GDeviceRecord** gdNextGD;
  Rect gdRect;
  int32_t gdMode;
};
using GDevice = GDeviceRecord;
using GDPtr = GDevice*;
using GDHandle = GDevice**;

// Bits of gdFlags the program tests.
enum : int16_t {
  screenDevice = 13,  // bit numbers, as TestDeviceAttribute takes them
  mainScreen = 11,
  screenActive = 15,
};

struct Pattern {
  uint8_t pat[8];
};

// A region: its bounding box and, when it is not a plain rectangle, the list of
// disjoint rectangles it consists of. rgnSize is 10 for a rectangle.
struct MacRegion {
  uint16_t rgnSize;
  Rect rgnBBox;
  int32_t rectCount;  // 0 empty, 1 the box itself, else entries in rects
  Rect* rects;
};
using RgnPtr = MacRegion*;
using RgnHandle = MacRegion**;

// A picture: the handle's bytes are the 'PICT' data (big-endian), so picSize
// and picFrame are read from bytes 0-9, never from a struct.
using PicHandle = Handle;

struct PenState {
  Point pnLoc;
  Point pnSize;
  int16_t pnMode;
  Pattern pnPat;
};

struct FontInfo {
  int16_t ascent;
  int16_t descent;
  int16_t widMax;
  int16_t leading;
};

struct qd_port_private;  // the stand-in's own state of a port

// Named GWorldRecord (CGrafPort is its Toolbox name) for the same reason.
struct GWorldRecord {
  int16_t device;
  PixMapHandle portPixMap;
  int16_t portVersion;  // 0xC000: colour port
  Rect portRect;
  RgnHandle visRgn;
  RgnHandle clipRgn;
  Pattern bkPat;
  Pattern fillPat;
  RGBColor rgbFgColor;
  RGBColor rgbBkColor;
  RGBColor rgbOpColor;
  RGBColor rgbHiliteColor;
  Point pnLoc;
  Point pnSize;
  int16_t pnMode;
  Pattern pnPat;
  int16_t pnVis;
  int16_t txFont;
  int16_t txFace;
  int16_t txMode;
  int16_t txSize;
  Point ovSize;  // of rounded rectangles while a picture records
  void* refCon;          // free for the window layer (its window record)
  qd_port_private* qd;   // owned by the stand-in
};
using CGrafPort = GWorldRecord;
using CGrafPtr = CGrafPort*;
using GrafPtr = CGrafPort*;
using GWorldPtr = CGrafPort*;

using GWorldFlags = uint32_t;
enum : GWorldFlags {
  pixPurge = 1u << 0,
  noNewDevice = 1u << 1,
  useTempMem = 1u << 2,
  keepLocal = 1u << 3,
  pixelsPurgeable = 1u << 6,
  pixelsLocked = 1u << 7,
  mapPix = 1u << 16,
  newDepth = 1u << 17,
  alignPix = 1u << 18,
  newRowBytes = 1u << 19,
  reallocPix = 1u << 20,
  clipPix = 1u << 28,
  stretchPix = 1u << 29,
  ditherPix = 1u << 30,
  gwFlagErr = 1u << 31,
};

// ---------------------------------------------------------------------------
// Constants

enum : int16_t {
  // boolean source modes
  srcCopy = 0,
  srcOr = 1,
  srcXor = 2,
  srcBic = 3,
  notSrcCopy = 4,
  notSrcOr = 5,
  notSrcXor = 6,
  notSrcBic = 7,
  // pattern modes
  patCopy = 8,
  patOr = 9,
  patXor = 10,
  patBic = 11,
  notPatCopy = 12,
  notPatOr = 13,
  notPatXor = 14,
  notPatBic = 15,
  // arithmetic modes (the operation colour is the port's OpColor)
  blend = 32,
  addPin = 33,
  addOver = 34,
  subPin = 35,
  transparent = 36,
  addMax = 37,
  subOver = 38,
  adMin = 39,
  hilite = 50,
  ditherCopy = 64,
};

enum : int16_t {
  normal = 0,
  bold = 1,
  italic = 2,
  underline = 4,
  outline = 8,
  shadow = 16,
  condense = 32,
  extend = 64,
};

enum : int16_t {
  systemFont = 0,
  applicationFont = 1,
  kFontIDGeneva = 3,
  kFontIDMonaco = 4,
  kFontIDTimes = 20,
  kFontIDHelvetica = 21,
  kFontIDCourier = 22,
};

// Result codes (QDError).
enum : OSErr {
  rgnOverflowErr = -147,
  insufficientStackErr = -149,
  cMatchErr = -150,
  cTempMemErr = -151,
  cNoMemErr = -152,
  cRangeErr = -153,
  cProtectErr = -154,
  cDevErr = -155,
  cResErr = -156,
  cDepthErr = -157,
  rgnTooBigErr = -500,
  pixMapTooDeepErr = -148,
  noMemForPictPlaybackErr = -145,
  badPictErr = -11000,  // a picture whose bytes cannot be played
};

// Colours of the classic eight-colour model (ForeColor, BackColor).
enum : int32_t {
  whiteColor = 30,
  blackColor = 33,
  yellowColor = 69,
  magentaColor = 137,
  redColor = 205,
  cyanColor = 273,
  greenColor = 341,
  blueColor = 409,
};

// ---------------------------------------------------------------------------
// Rectangles and points

void SetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect* r, int16_t dh, int16_t dv);
void InsetRect(Rect* r, int16_t dh, int16_t dv);
// Intersection; an empty result is (0, 0, 0, 0) and answers false.
Boolean SectRect(const Rect* a, const Rect* b, Rect* dst);
void UnionRect(const Rect* a, const Rect* b, Rect* dst);
Boolean PtInRect(Point pt, const Rect* r);
Boolean EqualRect(const Rect* a, const Rect* b);
Boolean EmptyRect(const Rect* r);
void SetPt(Point* pt, int16_t h, int16_t v);
Boolean EqualPt(Point a, Point b);
void AddPt(Point src, Point* dst);
void SubPt(Point src, Point* dst);
void Pt2Rect(Point a, Point b, Rect* dst);
void LocalToGlobal(Point* pt);
void GlobalToLocal(Point* pt);

// ---------------------------------------------------------------------------
// Ports and devices

void InitGraf(void* globalPtr);
void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
void GetGWorld(CGrafPtr* port, GDHandle* gdh);
void SetGWorld(CGrafPtr port, GDHandle gdh);
GDHandle GetGDevice();
void SetGDevice(GDHandle gdh);
GDHandle GetMainDevice();
GDHandle GetDeviceList();
GDHandle GetNextDevice(GDHandle gdh);
Boolean TestDeviceAttribute(GDHandle gdh, int16_t attribute);
void GDeviceChanged(GDHandle gdh);
// The device of a graphics world (its own, made by NewGWorld).
GDHandle GetGWorldDevice(GWorldPtr world);

// Port fields through accessors, as the program reads them.
PixMapHandle GetPortPixMap(CGrafPtr port);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
void PortSize(int16_t width, int16_t height);
void SetOrigin(int16_t h, int16_t v);
void MovePortTo(int16_t left, int16_t top);
// Where the port's top-left lies on the desktop (window ports); LocalToGlobal adds it.
void SetPortGlobalOrigin(CGrafPtr port, int16_t h, int16_t v);

// A port over caller-owned pixels of any supported format (the window layer makes
// its ports this way or through qdsurface.h); the pixel map refers to the memory.
CGrafPtr NewPortOnPixels(void* baseAddr, int32_t rowBytes, const Rect* bounds, int16_t depth,
                         CTabHandle ctab);
void DisposePort(CGrafPtr port);

// ---------------------------------------------------------------------------
// Offscreen graphics worlds

// depth 0 takes the main device's depth (32 here); ctab is copied for depths <= 8
// (null: the standard table of the depth).
OSErr NewGWorld(GWorldPtr* offscreen, int16_t depth, const Rect* bounds, CTabHandle ctab,
                GDHandle device, GWorldFlags flags);
GWorldFlags UpdateGWorld(GWorldPtr* offscreen, int16_t depth, const Rect* bounds,
                         CTabHandle ctab, GDHandle device, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreen);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreen);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
GWorldFlags GetPixelsState(PixMapHandle pm);
void SetPixelsState(PixMapHandle pm, GWorldFlags state);
Ptr GetPixBaseAddr(PixMapHandle pm);
int32_t GetPixRowBytes(PixMapHandle pm);
int16_t GetPixDepth(PixMapHandle pm);

// ---------------------------------------------------------------------------
// Colour

void RGBForeColor(const RGBColor* c);
void RGBBackColor(const RGBColor* c);
void GetForeColor(RGBColor* c);
void GetBackColor(RGBColor* c);
void ForeColor(int32_t color);
void BackColor(int32_t color);
void OpColor(const RGBColor* c);
void HiliteColor(const RGBColor* c);
int32_t Color2Index(const RGBColor* c);  // in the current port's colour table
void Index2Color(int32_t index, RGBColor* c);

// Standard tables: 1, 2, 4, 8 colour; 33, 34, 36, 40 grey (1, 2, 4, 8 bits).
// Other ids come from a 'clut' resource when the Resource Manager has one.
CTabHandle GetCTable(int16_t ctID);
void DisposeCTable(CTabHandle ctab);
int32_t GetCTSeed();
void CTabChanged(CTabHandle ctab);
// Fills an inverse table for `ctab` at `res` bits per component (4 or 5; others 5).
void MakeITable(CTabHandle ctab, ITabHandle itab, int16_t res);

OSErr QDError();

// ---------------------------------------------------------------------------
// Pen and patterns

void GetPen(Point* pt);
void GetPenState(PenState* ps);
void SetPenState(const PenState* ps);
void PenSize(int16_t width, int16_t height);
void PenMode(int16_t mode);
void PenPat(const Pattern* pat);
void PenNormal();
void HidePen();
void ShowPen();
void BackPat(const Pattern* pat);
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);
void GetIndPattern(Pattern* pat, int16_t patListID, int16_t index);  // 'PAT#' resource

// The five standard patterns.
extern const Pattern qd_pat_black;
extern const Pattern qd_pat_white;
extern const Pattern qd_pat_gray;
extern const Pattern qd_pat_ltGray;
extern const Pattern qd_pat_dkGray;

// ---------------------------------------------------------------------------
// Shapes (in the current port, with its pen, clip and colours)

void FrameRect(const Rect* r);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void InvertRect(const Rect* r);
void FillRect(const Rect* r, const Pattern* pat);
void FrameOval(const Rect* r);
void PaintOval(const Rect* r);
void EraseOval(const Rect* r);
void InvertOval(const Rect* r);
void FrameRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void InvertRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, const Pattern* pat);
void SetCPixel(int16_t h, int16_t v, const RGBColor* c);
void GetCPixel(int16_t h, int16_t v, RGBColor* c);
void ScrollRect(const Rect* r, int16_t dh, int16_t dv, RgnHandle updateRgn);

// ---------------------------------------------------------------------------
// Regions and clipping

RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle src, RgnHandle dst);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(RgnHandle rgn, const Rect* r);
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
Boolean EmptyRgn(RgnHandle rgn);
Boolean EqualRgn(RgnHandle a, RgnHandle b);
Boolean PtInRgn(Point pt, RgnHandle rgn);
Boolean RectInRgn(const Rect* r, RgnHandle rgn);
Rect* GetRegionBounds(RgnHandle rgn, Rect* bounds);
// The disjoint rectangles a region is made of (at most max written); answers the count.
int32_t GetRegionRects(RgnHandle rgn, Rect* out, int32_t max);

void GetClip(RgnHandle rgn);
void SetClip(RgnHandle rgn);
void ClipRect(const Rect* r);
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle rgn);
void SetPortVisibleRegion(CGrafPtr port, RgnHandle rgn);
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle rgn);
void SetPortClipRegion(CGrafPtr port, RgnHandle rgn);

// ---------------------------------------------------------------------------
// Text (Qt fonts; the family numbers map to families of this system)

void TextFont(int16_t font);
void TextFace(int16_t face);
void TextMode(int16_t mode);
void TextSize(int16_t size);
void GetFontInfo(FontInfo* info);
// Font family number of a name ("Geneva", "Times", ...); 0 when unknown.
void GetFNum(ConstStr255Param name, int16_t* familyID);
void DrawChar(int16_t ch);
void DrawString(ConstStr255Param s);  // length-prefixed, Mac Roman
void DrawText(const void* text, int16_t firstByte, int16_t byteCount);
int16_t StringWidth(ConstStr255Param s);
int16_t TextWidth(const void* text, int16_t firstByte, int16_t byteCount);
int16_t CharWidth(int16_t ch);
// Told of every text drawn into any port, for checks that texts fit their place:
// the text without its trailing blanks (UTF-8), its box from the pen (the advance
// wide, the font's ascent above and descent below the baseline), the bounds of its
// ink as if drawn whole (empty for no ink) and the bounds of the clip it was drawn
// in. Null stops it.
using qd_text_trace_proc = void (*)(CGrafPtr port, const std::string& text, const Rect& box, const Rect& ink,
                                    const Rect& clip);
void qd_set_text_trace(qd_text_trace_proc proc);

// ---------------------------------------------------------------------------
// Copying pixels

// Copies srcRect of src into dstRect of dst: any two formats, scaling when the
// rectangles differ (area averaging when reducing, bilinear when enlarging),
// overlapping rectangles of one pixel map allowed. When dst is the current port's
// pixel map the port's clip and visible regions apply; maskRgn (dst coordinates)
// limits further. Modes: srcCopy, ditherCopy (error diffusion into 16 bits and
// below), the boolean source modes, transparent (the background colour is left
// out), blend and the other arithmetic modes with the port's OpColor.
void CopyBits(const void* srcBits, const void* dstBits, const Rect* srcRect,
              const Rect* dstRect, int16_t mode, RgnHandle maskRgn);
// srcBits/dstBits/maskBits: a PixMap (rowBytes bit 15 set) or a 1-bit BitMap.
// Where the mask is black the source is copied; a deeper mask weighs the source
// by its darkness.
void CopyMask(const void* srcBits, const void* maskBits, const void* dstBits, const Rect* srcRect,
              const Rect* maskRect, const Rect* dstRect);
void CopyDeepMask(const void* srcBits, const void* maskBits, const void* dstBits,
                  const Rect* srcRect, const Rect* maskRect, const Rect* dstRect, int16_t mode,
                  RgnHandle maskRgn);
// The bits of a port, as CopyBits takes them.
const void* GetPortBitMapForCopyBits(CGrafPtr port);

// ---------------------------------------------------------------------------
// Pictures ('PICT' version 2 and 1, big-endian)

struct OpenCPicParams {
  Rect srcRect;
  Fixed hRes;
  Fixed vRes;
  int16_t version;  // -2: extended version 2
  int16_t reserved1;
  int32_t reserved2;
};

PicHandle GetPicture(int16_t picID);  // 'PICT' resource; null when missing
void DrawPicture(PicHandle pic, const Rect* dstRect);
void KillPicture(PicHandle pic);
// The frame from bytes 2-9 of the picture.
Rect* QDGetPictureBounds(PicHandle pic, Rect* frame);
PicHandle OpenPicture(const Rect* picFrame);
PicHandle OpenCPicture(const OpenCPicParams* params);
void ClosePicture();
void PicComment(int16_t kind, int16_t dataSize, Handle dataHandle);

// ---------------------------------------------------------------------------
// Colour icons ('cicn' resources)
//
// Resource bytes, native little-endian like the other Toolbox records: the icon's
// pixel map (50 bytes: base 4, rowBytes 2 with bit 15 set, bounds 8, version 2,
// packType 2, packSize 4, hRes 4, vRes 4, pixelType 2, pixelSize 2, cmpCount 2,
// cmpSize 2, planeBytes 4, table 4, reserved 4), the mask bitmap (14: base 4,
// rowBytes 2, bounds 8), the black-and-white bitmap (14), a data handle (4), then
// the mask rows, the black-and-white rows, the colour table (seed 4, flags 2,
// size 2, entries of value 2 and red, green, blue 2 each) and the pixel rows.

struct CIcon {
  PixMap iconPMap;   // pixels and table owned by the icon
  BitMap iconMask;   // 1-bit, rowBytes 0 when the icon has no mask
  BitMap iconBMap;
  Handle iconData;
};
using CIconPtr = CIcon*;
using CIconHandle = CIcon**;

// Null when the resource is missing or its contents do not add up.
CIconHandle GetCIcon(int16_t iconID);
// Draws the icon scaled into the rectangle of the current port, through its mask.
void PlotCIcon(const Rect* theRect, CIconHandle theIcon);
void DisposeCIcon(CIconHandle theIcon);

// ---------------------------------------------------------------------------
// Cursors (the window layer applies the current one to its native windows)

struct Cursor {
  uint16_t data[16];
  uint16_t mask[16];
  Point hotSpot;
};
using CursPtr = Cursor*;
using CursHandle = Cursor**;

enum : int16_t {
  iBeamCursor = 1,
  crossCursor = 2,
  plusCursor = 3,
  watchCursor = 4,
  moveCursor = 5,  // four-way arrows
};

void InitCursor();                 // the arrow
void SetCursor(const Cursor* crsr);
CursHandle GetCursor(int16_t cursorID);  // the standard ones, else a 'CURS' resource
// Which cursor is in force: 0 the arrow, a standard id or a resource id; the window
// layer reads it to set the shape of its native windows.
int16_t QDCurrentCursorID();
