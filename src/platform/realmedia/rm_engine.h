// The RealMedia build engine: the codecs it encodes, and one encoding job at a time
// configured through its clip properties, target settings, audiences and input
// pins, then fed media samples. Objects are reference counted; Release deletes.
//
// What this engine encodes: RealVideo 1.0 (frame sizes in multiples of 16) and
// RealVideo G2 (multiples of 4), RealAudio 14.4 (8 kHz mono). A single-rate job
// encodes the last target audience added (the highest); a multi-rate job one video
// and one sound stream per audience, grouped as one clip. The image map handed to
// its pin is a stream of the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using PN_RESULT = uint32_t;
constexpr PN_RESULT PNR_OK = 0;
constexpr PN_RESULT PNR_ENUM_END = 0x00040012;
constexpr PN_RESULT PNR_NOINTERFACE = 0x80004002;
constexpr PN_RESULT PNR_FAIL = 0x80004005;
constexpr PN_RESULT PNR_OUTOFMEMORY = 0x8007000E;
// Refusals of PrepareToEncode.
constexpr PN_RESULT PNR_BAD_OUTPUT_PATH = 0x80040007;
constexpr PN_RESULT PNR_BAD_VIDEO_FORMAT = 0x80040242;
constexpr PN_RESULT PNR_BAD_AUDIO_FORMAT = 0x80040244;
constexpr PN_RESULT PNR_NO_STREAMS = 0x80040246;
constexpr PN_RESULT PNR_BAD_CODEC = 0x80040257;

inline bool PN_FAILED(PN_RESULT r) { return (r & 0x80000000u) != 0; }

// Sample flags.
constexpr uint32_t MEDIA_SAMPLE_SYNCH_POINT = 1;
constexpr uint32_t MEDIA_SAMPLE_END_OF_STREAM = 2;

// A codec as the engine names it: four-character code (first character in the
// low byte for RealAudio, in the high byte for RealVideo) and flavour.
struct RMACodecID {
  uint32_t code;
  uint32_t flavor;
};

class IRMAUnknown {
 public:
  virtual ~IRMAUnknown() = default;
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release() {
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// --- codecs ---

class IRMACodecInfo : public IRMAUnknown {
 public:
  virtual PN_RESULT GetCodecID(RMACodecID* id) = 0;
  virtual PN_RESULT GetCodecName(char* name, uint32_t size) = 0;
  virtual PN_RESULT GetPlayerCompatibility(uint32_t* level) = 0;
};
class IRMAAudioCodecInfo : public IRMAUnknown {
 public:
  virtual PN_RESULT GetBitRate(uint32_t* bits_per_second) = 0;
  virtual PN_RESULT GetNumChannels(uint32_t* channels) = 0;
  virtual PN_RESULT GetSampleRate(uint32_t* hertz) = 0;
};
// One entry of a codec enumerator; each information is answered or null.
class IRMACodecItem : public IRMAUnknown {
 public:
  virtual IRMACodecInfo* QueryCodecInfo() = 0;
  virtual IRMAAudioCodecInfo* QueryAudioCodecInfo() = 0;
};
class IRMACodecEnum : public IRMAUnknown {
 public:
  virtual PN_RESULT GetFirst(IRMACodecItem** item) = 0;
  virtual PN_RESULT GetNext(IRMACodecItem** item) = 0;  // PNR_ENUM_END after the last
};
class IRMACodecManager : public IRMAUnknown {
 public:
  virtual PN_RESULT GetAudioCodecEnum(IRMACodecEnum** out) = 0;
  virtual PN_RESULT GetVideoCodecEnum(IRMACodecEnum** out) = 0;
};

// --- properties and buffers ---

class IRMABuffer : public IRMAUnknown {
 public:
  virtual PN_RESULT Set(const uint8_t* data, uint32_t size) = 0;
  virtual const uint8_t* GetBuffer() = 0;
  virtual uint32_t GetSize() = 0;
};
class IRMAValues : public IRMAUnknown {
 public:
  virtual PN_RESULT SetPropertyCString(const char* name, IRMABuffer* value) = 0;
  virtual PN_RESULT GetPropertyCString(const char* name, IRMABuffer** value) = 0;
};
class IRMAEncoderSettings : public IRMAUnknown {
 public:
  virtual PN_RESULT GetPropertySet(IRMAValues** out) = 0;
};
// The engine's running figures by name ("videostreams", "videostreams.N.bitrate").
class IRMAPropertyRegistry : public IRMAUnknown {
 public:
  virtual PN_RESULT GetIntByName(const char* name, int32_t* value) = 0;
  virtual int32_t GetId(const char* name) = 0;
};
class IRMABuildStatus : public IRMAUnknown {
 public:
  // PNR_OK while encoding goes well; the failure and its text once it does not.
  virtual PN_RESULT GetStatus(std::string* text) = 0;
};

// --- the job ---

class IRMAClipProperties : public IRMAUnknown {
 public:
  virtual PN_RESULT SetDoOutputServer(bool on) = 0;
  virtual PN_RESULT SetDoOutputFile(bool on) = 0;
  virtual PN_RESULT SetOutputFilename(const char* path) = 0;
  // Clip information is data: any bytes, kept as given (cut to 255 bytes).
  virtual PN_RESULT SetTitle(const char* text) = 0;
  virtual PN_RESULT SetAuthor(const char* text) = 0;
  virtual PN_RESULT SetCopyright(const char* text) = 0;
  virtual PN_RESULT SetSelectiveRecord(bool on) = 0;
  virtual PN_RESULT SetMobilePlay(bool on) = 0;
  virtual PN_RESULT SetPerfectPlay(bool on) = 0;
};

class IRMAAudienceInfo : public IRMAUnknown {
 public:
  virtual PN_RESULT SetTotalBitRate(float kbps) = 0;
  virtual PN_RESULT SetAudioCodec(bool with_video, uint32_t audio_class, uint32_t code,
                                  uint32_t flavor) = 0;
  virtual PN_RESULT SetVideoCodec(uint32_t code, uint32_t flavor) = 0;
  virtual PN_RESULT SetMaxFrameRate(float fps) = 0;
};
class IRMAAudienceManager : public IRMAUnknown {
 public:
  virtual PN_RESULT GetAudienceInfo(uint32_t audience, IRMAAudienceInfo** out) = 0;
};
class IRMATargetSettings : public IRMAUnknown {
 public:
  virtual PN_RESULT AddTargetAudience(uint32_t audience) = 0;
  virtual PN_RESULT RemoveAllTargetAudiences() = 0;
  virtual PN_RESULT GetTargetAudienceCount(uint32_t* count) = 0;
  virtual PN_RESULT GetNthTargetAudience(uint32_t n, uint32_t* audience) = 0;
  virtual PN_RESULT SetAudioContent(uint32_t audio_class) = 0;
  virtual PN_RESULT SetVideoQuality(uint32_t quality) = 0;
  virtual PN_RESULT SetPlayerCompatibility(uint32_t level) = 0;
  virtual PN_RESULT SetEmphasizeAudio(uint32_t on) = 0;
  virtual PN_RESULT SetVBR(uint32_t on) = 0;
};

// A sample: its bytes, time in milliseconds and flags.
class IRMAMediaSample : public IRMAUnknown {
 public:
  virtual PN_RESULT SetBuffer(const uint8_t* data, uint32_t size, uint32_t time_ms, uint32_t flags) = 0;
  virtual PN_RESULT GetBuffer(const uint8_t** data, uint32_t* size, uint32_t* time_ms, uint32_t* flags) = 0;
};

// An image map: areas of the picture that link to a URL over a time range.
struct RMAImageMapArea {
  uint32_t shape = 0;
  std::vector<uint16_t> coords;
  uint32_t start_ms = 0, end_ms = 0;
  std::string url;
  bool finished = false;
};
struct RMAImageMap {
  uint32_t start_ms = 0, end_ms = 0;
  uint16_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<RMAImageMapArea> areas;
};
class IRMAImageMapSample : public IRMAUnknown {
 public:
  virtual PN_RESULT SetTimeRange(uint32_t start_ms, uint32_t end_ms) = 0;
  virtual PN_RESULT SetRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) = 0;
  virtual uint32_t CreateArea() = 0;  // its handle, 0 when none can be made
  virtual PN_RESULT SetAreaShape(uint32_t area, uint32_t shape) = 0;
  virtual PN_RESULT SetAreaCoords(uint32_t area, uint32_t count, const uint16_t* coords) = 0;
  virtual PN_RESULT SetAreaTimeRange(uint32_t area, uint32_t start_ms, uint32_t end_ms) = 0;
  virtual PN_RESULT SetAreaURL(uint32_t area, const char* url) = 0;
  virtual PN_RESULT FinishArea(uint32_t area) = 0;
  virtual IRMAMediaSample* QueryMediaSample() = 0;
};

class IRMAVideoPreviewSink : public IRMAUnknown {
 public:
  // The encoded frame decoded again: packed 24-bit rows, bottom row first.
  virtual PN_RESULT PreviewFrame(IRMAMediaSample* sample) = 0;
};
class IRMAVideoPreview : public IRMAUnknown {
 public:
  virtual PN_RESULT AddSink(IRMAVideoPreviewSink* sink, uint32_t a, uint32_t b, uint32_t audience) = 0;
  virtual PN_RESULT RemoveSink(IRMAVideoPreviewSink* sink) = 0;
};

class IRMAPinProperties : public IRMAUnknown {
 public:
  // Audio pins.
  virtual PN_RESULT SetSampleRate(uint32_t hertz) = 0;
  virtual PN_RESULT SetSampleSize(uint32_t bits) = 0;
  virtual PN_RESULT SetNumChannels(uint32_t channels) = 0;
  // Video pins.
  virtual PN_RESULT SetFrameSize(uint32_t width, uint32_t height) = 0;
  virtual PN_RESULT SetCroppingEnabled(bool on) = 0;
  virtual PN_RESULT SetColorFormat(uint32_t format) = 0;  // 0: packed 24-bit BGR, bottom row first
  virtual PN_RESULT SetFrameRate(float fps) = 0;
};
class IRMAInputPin : public IRMAUnknown {
 public:
  virtual PN_RESULT GetOutputMimeType(char* text, uint32_t size) = 0;
  virtual PN_RESULT GetPinProperties(IRMAPinProperties** out) = 0;
  virtual PN_RESULT Encode(IRMAMediaSample* sample) = 0;
  // Audio pins: the bytes each sample must hold.
  virtual PN_RESULT GetPreferredInputBufferSize(uint32_t* bytes) = 0;
  // Video pins.
  virtual PN_RESULT GetVideoPreview(IRMAVideoPreview** out) = 0;
};
class IRMAPinEnum : public IRMAUnknown {
 public:
  virtual PN_RESULT GetFirst(IRMAInputPin** pin) = 0;
  virtual PN_RESULT GetNext(IRMAInputPin** pin) = 0;
};

class IRMABuildEngine : public IRMAUnknown {
 public:
  virtual PN_RESULT GetEncoderSettings(IRMAEncoderSettings** out) = 0;
  virtual PN_RESULT CreateBuffer(IRMABuffer** out) = 0;
  virtual PN_RESULT CreateCodecManager(IRMACodecManager** out) = 0;
  virtual PN_RESULT CreateAudienceManager(IRMAAudienceManager** out) = 0;
  virtual PN_RESULT CreateMediaSample(IRMAMediaSample** out) = 0;
  virtual PN_RESULT CreateImageMapSample(IRMAImageMapSample** out) = 0;
  virtual PN_RESULT CreateBuildStatus(IRMABuildStatus** out) = 0;
  virtual PN_RESULT GetPropertyRegistry(IRMAPropertyRegistry** out) = 0;

  virtual PN_RESULT GetPinEnumerator(IRMAPinEnum** out) = 0;
  virtual PN_RESULT GetClipProperties(IRMAClipProperties** out) = 0;
  virtual PN_RESULT GetTargetSettings(IRMATargetSettings** out) = 0;
  virtual PN_RESULT SetDoOutputMimeType(const char* mime, bool on) = 0;
  virtual PN_RESULT SetTempDirectory(const char* folder) = 0;
  virtual PN_RESULT SetRealTimeEncoding(bool on) = 0;
  virtual PN_RESULT SetDoMultiRateEncoding(bool on) = 0;
  virtual PN_RESULT PrepareToEncode() = 0;
  virtual PN_RESULT DoneEncoding() = 0;
  // Stops the job and removes what it wrote.
  virtual PN_RESULT CancelEncoding() = 0;
  // Why the last refusal or failure happened ("" when none).
  virtual std::string GetLastErrorText() = 0;
  // The image maps handed to the image-map pin in this job.
  virtual std::vector<RMAImageMap> GetImageMaps() = 0;
};

// The engine's support folders ("DT_Plugins=...\0DT_Codecs=...\0\0").
void SetDLLAccessPath(const char* list);
const std::vector<std::string>& RMAGetDLLAccessPath();
// PNR_OK and the engine, or a failure and null.
PN_RESULT RMACreateRMBuildEngine(IRMABuildEngine** out);
