// Image Compression Manager stand-in: compression sequences over libavcodec
// encoders, one compressed frame for every frame given (no B-frames, no look-ahead),
// and decompression sequences for the compressed preview.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/mactypes.h"

using CodecType = OSType;
using CodecQ = uint32_t;
using CodecFlags = uint16_t;
using ImageSequence = int32_t;
using CodecComponent = Component;
using CompressorComponent = Component;
using DecompressorComponent = Component;

constexpr OSType compressorComponentType = FOUR_CC("imco");
constexpr OSType decompressorComponentType = FOUR_CC("imdc");

enum : CodecQ {
  codecMinQuality = 0,
  codecLowQuality = 256,
  codecNormalQuality = 512,
  codecHighQuality = 768,
  codecMaxQuality = 1023,
  codecLosslessQuality = 1024,
};

enum : CodecFlags {
  codecFlagUseImageBuffer = 1 << 0,
  codecFlagUpdatePrevious = 1 << 2,
  codecFlagUpdatePreviousComp = 1 << 6,
  codecFlagForceKeyFrame = 1 << 7,
};

// Compress flags of CodecInfo.
enum : int32_t {
  codecInfoDoesTemporal = 0x400,
  codecInfoDoesRateConstrain = 0x800000,
};
// Format flags of CodecInfo: the depths a compressor takes.
enum : int32_t {
  codecInfoDepth1 = 0x1,
  codecInfoDepth2 = 0x2,
  codecInfoDepth4 = 0x4,
  codecInfoDepth8 = 0x8,
  codecInfoDepth16 = 0x10,
  codecInfoDepth32 = 0x20,
  codecInfoDepth24 = 0x40,
  codecInfoDepth33 = 0x80,
  codecInfoDepth34 = 0x100,
  codecInfoDepth36 = 0x200,
  codecInfoDepth40 = 0x400,
};

struct CodecInfo {
  Str31 typeName;  // length-prefixed
  int16_t version;
  int16_t revisionLevel;
  int32_t vendor;
  int32_t decompressFlags;
  int32_t compressFlags;
  int32_t formatFlags;
  uint8_t compressionAccuracy;
  uint8_t decompressionAccuracy;
  uint16_t compressionSpeed;
  uint16_t decompressionSpeed;
  uint8_t compressionLevel;
  uint8_t resvd;
  int16_t minimumHeight;
  int16_t minimumWidth;
  int16_t decompressPipelineLatency;
  int16_t compressPipelineLatency;
  int32_t privateData;
};

struct CodecNameSpec {
  CodecComponent codec;
  CodecType cType;
  Str31 typeName;  // length-prefixed
  Handle name;
};
struct CodecNameSpecList {
  int16_t count;
  CodecNameSpec list[1];
};
using CodecNameSpecListPtr = CodecNameSpecList*;

struct DataRateParams {
  int32_t dataRate;       // bytes per second; 0: no limit
  int32_t dataOverrun;
  int32_t frameDuration;  // milliseconds
  int32_t keyFrameRate;
  CodecQ minSpatialQuality;
  CodecQ minTemporalQuality;
};

// An asynchronous call's completion routine: the call's result, what is done
// (codecCompletionSource: the data was taken; codecCompletionDest: the
// destination holds the frame) and the record's refCon.
enum : int16_t {
  codecCompletionSource = 1 << 0,
  codecCompletionDest = 1 << 1,
};
using ICMCompletionProcPtr = void (*)(OSErr result, int16_t flags, long refCon);
struct ICMCompletionProcRecord {
  ICMCompletionProcPtr completionProc;
  long completionRefCon;
};

// Codec information of a compressor type (codec: a specific one, or null for any).
OSErr GetCodecInfo(CodecInfo* info, CodecType cType, CodecComponent codec);
// Every compressor as a list (freed with DisposeCodecNameList).
OSErr GetCodecNameList(CodecNameSpecListPtr* list, int16_t showAll);
OSErr DisposeCodecNameList(CodecNameSpecListPtr list);
// The largest compressed frame the codec can give for the rectangle at that depth.
OSErr GetMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t colorDepth,
                            CodecQ quality, CodecType cType, CompressorComponent codec,
                            int32_t* size);
// Rounds the qualities to the values the codec honours; time may be null.
OSErr GetCompressionTime(PixMapHandle src, const Rect* srcRect, int16_t colorDepth,
                         CodecType cType, CompressorComponent codec, CodecQ* spatialQuality,
                         CodecQ* temporalQuality, uint32_t* compressTime);

// One image compressed as a key frame into `data` (room for GetMaxCompressionSize's
// answer); the description is filled, its dataSize the compressed size.
OSErr CompressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType cType,
                    ImageDescriptionHandle desc, Ptr data);

// Compression sequences. The description handle is resized to take the fixed part
// and the codec's extensions ('avcC', 'esds'). keyFrameRate 0: the codec places no
// key frames of its own; codecFlagForceKeyFrame makes one. With a previous image
// (`prev`, a temporal codec) each delta frame is coded against what that pixel map
// holds, and after each frame it is updated to the frame as decoded
// (codecFlagUpdatePreviousComp) or as given (codecFlagUpdatePrevious): a caller
// that restores it can compress a frame again. The libraries' encoders cannot be
// rolled back, so a delta frame against an image the encoder does not hold is
// coded by a fresh encoder primed with that image.
OSErr CompressSequenceBegin(ImageSequence* seqID, PixMapHandle src, PixMapHandle prev,
                            const Rect* srcRect, const Rect* prevRect, int16_t colorDepth,
                            CodecType cType, CompressorComponent codec, CodecQ spatialQuality,
                            CodecQ temporalQuality, int32_t keyFrameRate, CTabHandle ctable,
                            CodecFlags flags, ImageDescriptionHandle desc);
// similarity: 0 for a key frame, else how alike the frame is to the previous one.
OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect* srcRect,
                            CodecFlags flags, Ptr data, int32_t* dataSize, uint8_t* similarity,
                            ICMCompletionProcRecord* asyncCompletionProc);
OSErr SetCSequenceQuality(ImageSequence seqID, CodecQ spatialQuality, CodecQ temporalQuality);
OSErr SetCSequenceKeyFrameRate(ImageSequence seqID, int32_t keyFrameRate);
// Taken by rate-constraining codecs before their first frame.
OSErr SetCSequenceDataRateParams(ImageSequence seqID, const DataRateParams* params);
OSErr GetCSequenceDataRateParams(ImageSequence seqID, DataRateParams* params);
// The frames will travel in network packets of about that size (0: they stay in a
// file). Photo JPEG frames then carry the standard Huffman tables that a JPEG
// payload needs; otherwise each frame carries tables fitted to it (about a third
// smaller at the same picture). Taken before the first frame.
OSErr SetCSequencePreferredPacketSize(ImageSequence seqID, int32_t preferredPacketSizeInBytes);

// Decompression sequences into a port's 32-, 16- or 8-bit pixel map.
OSErr DecompressSequenceBegin(ImageSequence* seqID, ImageDescriptionHandle desc, CGrafPtr port,
                              GDHandle gdh, const Rect* srcRect, const MatrixRecord* matrix,
                              int16_t mode, void* mask, CodecFlags flags, CodecQ accuracy,
                              DecompressorComponent codec);
// With a completion routine the frame is decoded on the sequence's own thread
// and the call returns at once (the data is copied: the caller's buffer is free
// again). The destination is drawn, and the routine called with
// codecCompletionDest, on the caller's thread when CDSequenceBusy finds the
// frame done; a frame superseded by the next call or by CDSequenceEnd before
// that leaves the destination alone (its routine gets codecCompletionSource).
OSErr DecompressSequenceFrameS(ImageSequence seqID, Ptr data, int32_t dataSize,
                               CodecFlags inFlags, CodecFlags* outFlags,
                               ICMCompletionProcRecord* asyncCompletionProc);
// 1 while an asynchronous frame is being decoded, else 0 (a finished frame is
// drawn into the destination first); paramErr for no such sequence.
long CDSequenceBusy(ImageSequence seqID);

OSErr CDSequenceEnd(ImageSequence seqID);

// Every later compression counts as frame `frameNumber` (the quality search
// compresses one frame several times).
OSErr SetCSequenceFrameNumber(ImageSequence seqID, int32_t frameNumber);

// Data sources of a compression sequence. The compressors here take one kind:
// 'SIZE', four bytes in the platform's order holding the next frame's target in
// bytes (top bit set: at most that many), which a compressor without rate control
// of its own meets by the quality it gives the frame.
struct ImageSequenceDataSourceRecord;
using ImageSequenceDataSource = ImageSequenceDataSourceRecord*;
OSErr CDSequenceNewDataSource(ImageSequence seqID, ImageSequenceDataSource* source, OSType type,
                              int16_t sourceInputNumber, Handle dataDescription, void* transferProc,
                              void* refCon);
// The bytes stay the caller's and are read again at every frame.
OSErr CDSequenceSetSourceData(ImageSequenceDataSource source, const void* data, int32_t size);
OSErr CDSequenceChangedSourceData(ImageSequenceDataSource source);
OSErr CDSequenceDisposeDataSource(ImageSequenceDataSource source);

// The Sorenson compressor's version-1 watermark: a record of u32 strength
// (percent), u32 transparent value, u32 width, height, x, y, then width x height
// bytes of the picture's grey inverted from the grey table's order (0 black, 255
// white), drawn over every frame given (size 0: none).
OSErr SetCSequenceWatermark(ImageSequence seqID, const void* record, int32_t size);

// A compressor's own options: the few options of its encoder a user may change
// (none that would stop one compressed frame coming out for each frame given),
// kept in a codec settings handle as "name=value" lines (the Sorenson compressor:
// its custom settings block, then such lines). A compressor instance
// answers whether it has its settings dialog (function 11); the dialog edits the
// handle in place (1 when the user cancels, the handle then untouched).
constexpr int16_t kImageCodecRequestSettingsSelect = 11;
ComponentResult ComponentFunctionImplemented(ComponentInstance ci, int16_t ftnNumber);
ComponentResult ImageCodecRequestSettings(ComponentInstance ci, Handle settings, const Rect* rp, void* filterProc);
// Hands a sequence the codec settings its compressor starts with (what the
// standard compression settings give a compressor instance); called before the
// first frame. Values the codec does not take are left out.
OSErr SetCSequenceCodecSettings(ImageSequence seqID, Handle settings);

// How many frames of a sequence were coded against a previous image its encoder
// did not hold (each after priming a fresh encoder with that image).
int32_t icm_sequence_primed_frames(ImageSequence seqID);

// Whether an encoder's input frames are laid out as the encoder's own pictures,
// so that encoders which can keep them need not copy them (the default), or are
// plain frames every encoder copies; the packets are the same either way.
void icm_set_input_frames_kept(bool kept);

// Whether an encoder cut into slices codes them on the program's worker pool (the
// default) or on the library's own threads; the packets are the same either way.
void icm_set_slices_on_pool(bool on);
