/*
 * Keeps one process-wide list of components and answers searches, counts and queries on it. The
 * first call that reaches registry() fills the list from the codec tables, asking libavcodec which
 * encoders and decoders exist; later registrations are appended behind these. Records are held by
 * pointer and not removed, so a Component handed out stays valid while the list grows, and serves
 * as the cursor for the next search.
 */
#include "platform/toolbox/components.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/macerrors.h"

struct ComponentRecord {
  ComponentDescription cd;
  std::string name;
  long version = 0x00010000;
};

namespace {

// One table row serves compressor and decompressor alike: the codec id is used for lookups, while
// type and manufacturer become the component's subtype and manufacturer.
struct codec_row {
  OSType type;
  OSType manufacturer;
  AVCodecID id;
  const char* encoder;  // a specific encoder, when not the codec's default
  const char* name;
};

// The image codecs and their backing encoders and decoders.
const codec_row kImageCodecs[] = {
    {FOUR_CC("raw "), FOUR_CC("appl"), AV_CODEC_ID_RAWVIDEO, nullptr, "None"},
    {FOUR_CC("rle "), FOUR_CC("appl"), AV_CODEC_ID_QTRLE, nullptr, "Animation"},
    {FOUR_CC("rpza"), FOUR_CC("appl"), AV_CODEC_ID_RPZA, nullptr, "Video"},
    {FOUR_CC("smc "), FOUR_CC("appl"), AV_CODEC_ID_SMC, nullptr, "Graphics"},
    {FOUR_CC("cvid"), FOUR_CC("appl"), AV_CODEC_ID_CINEPAK, nullptr, "Cinepak"},
    {FOUR_CC("SVQ1"), FOUR_CC("SVis"), AV_CODEC_ID_SVQ1, nullptr, "Sorenson Video"},
    {FOUR_CC("jpeg"), FOUR_CC("appl"), AV_CODEC_ID_MJPEG, nullptr, "Photo - JPEG"},
    {FOUR_CC("png "), FOUR_CC("appl"), AV_CODEC_ID_PNG, nullptr, "PNG"},
    {FOUR_CC("h263"), FOUR_CC("appl"), AV_CODEC_ID_H263, nullptr, "H.263"},
    {FOUR_CC("mp4v"), FOUR_CC("appl"), AV_CODEC_ID_MPEG4, nullptr, "MPEG-4 Video"},
    {FOUR_CC("avc1"), FOUR_CC("appl"), AV_CODEC_ID_H264, "libx264", "H.264"},
    {FOUR_CC("gif "), FOUR_CC("appl"), AV_CODEC_ID_GIF, nullptr, "GIF"},
};

// The sound compressors and their backing encoders.
const codec_row kSoundCodecs[] = {
    {FOUR_CC("ima4"), FOUR_CC("appl"), AV_CODEC_ID_ADPCM_IMA_QT, nullptr, "IMA 4:1"},
    {FOUR_CC("ulaw"), FOUR_CC("appl"), AV_CODEC_ID_PCM_MULAW, nullptr, "mu-Law 2:1"},
    {FOUR_CC("alaw"), FOUR_CC("appl"), AV_CODEC_ID_PCM_ALAW, nullptr, "A-Law 2:1"},
    {FOUR_CC("mp4a"), FOUR_CC("appl"), AV_CODEC_ID_AAC, "aac", "AAC"},
    {FOUR_CC(".mp3"), FOUR_CC("appl"), AV_CODEC_ID_MP3, "libmp3lame", "MPEG Layer-3 Audio Encoder"},
};

// Sound compressors take 16-bit input (flag 4), mono or stereo (flag 8).
constexpr UInt32 kSoundCompressorFlags = 4 | 8;

// Turns a row into a record of the given kind; the flags mask is left at 0, as it matters only in
// a search description.
void add(std::vector<std::unique_ptr<ComponentRecord>>* r, OSType kind, const codec_row& row, UInt32 flags = 0) {
  r->push_back(std::make_unique<ComponentRecord>(
      ComponentRecord{{kind, row.type, row.manufacturer, flags, 0}, row.name}));
}

// Seeds the list on first use. An image codec may get a compressor, a decompressor, both or
// neither, as each is looked up on its own; sound codecs are listed by encoder alone.
std::vector<std::unique_ptr<ComponentRecord>>& registry() {
  static std::vector<std::unique_ptr<ComponentRecord>> r;
  static bool seeded = false;
  if (!seeded) {
    seeded = true;
    for (const codec_row& row : kImageCodecs) {
      const AVCodec* enc =
          row.encoder ? avcodec_find_encoder_by_name(row.encoder) : avcodec_find_encoder(row.id);
      if (enc) add(&r, FOUR_CC("imco"), row);
      // The Sorenson compressor keeps a custom settings block (version 2.3: custom
      // settings, the second-version block with its watermark picture, refresh and
      // minimum quality).
      if (enc && row.type == FOUR_CC("SVQ1")) r.back()->version = 0x00020003;
      if (avcodec_find_decoder(row.id)) add(&r, FOUR_CC("imdc"), row);
    }
    for (const codec_row& row : kSoundCodecs)
      if (row.encoder ? avcodec_find_encoder_by_name(row.encoder) : avcodec_find_encoder(row.id))
        add(&r, FOUR_CC("scom"), row, kSoundCompressorFlags);
    // PureVoice's encoder is the platform's own; it takes mono sound only.
    add(&r, FOUR_CC("scom"), {FOUR_CC("Qclp"), FOUR_CC("appl"), AV_CODEC_ID_QCELP, nullptr, "PureVoice"}, 4);
    // So is QDesign Music 2's, mono or stereo; its version offers the extended bit rates.
    add(&r, FOUR_CC("scom"), {FOUR_CC("QDM2"), FOUR_CC("QDes"), AV_CODEC_ID_QDM2, nullptr, "QDesign Music 2"},
        kSoundCompressorFlags);
    // back() is the record just added, so this line must directly follow its add().
    r.back()->version = 0x10020000;
    // And QDesign Music's, mono or stereo; its version offers the extended bit rates
    // (4 to 128 kbit/s).
    add(&r, FOUR_CC("scom"), {FOUR_CC("QDMC"), FOUR_CC("QDes"), AV_CODEC_ID_QDMC, nullptr, "QDesign Music"},
        kSoundCompressorFlags);
    r.back()->version = 0x10010000;
  }
  return r;
}

// Zero in type, subtype or manufacturer lets that field pass. For flags only the mask bits count:
// flags 8 with mask 8 accept a compressor with 12 (12 & 8 = 8) but not PureVoice with 4 (4 & 8 =
// 0).
bool matches(const ComponentDescription& have, const ComponentDescription& want) {
  if (want.componentType && want.componentType != have.componentType) return false;
  if (want.componentSubType && want.componentSubType != have.componentSubType) return false;
  if (want.componentManufacturer && want.componentManufacturer != have.componentManufacturer)
    return false;
  return (have.componentFlags & want.componentFlagsMask) ==
         (want.componentFlags & want.componentFlagsMask);
}

}  // namespace

Component FindNextComponent(Component after, const ComponentDescription* looking) {
  auto& r = registry();
  size_t i = 0;
  if (after) {
    while (i < r.size() && r[i].get() != after) ++i;
    // Steps past `after` itself. If it was not found, i is now beyond the end and the search gives
    // null.
    ++i;
  }
  for (; i < r.size(); ++i)
    if (!looking || matches(r[i]->cd, *looking)) return r[i].get();
  return nullptr;
}

long CountComponents(const ComponentDescription* looking) {
  long n = 0;
  for (auto& c : registry())
    if (!looking || matches(c->cd, *looking)) ++n;
  return n;
}

// Either output may be null. The name points into the record's own string, so callers don't free
// it.
OSErr GetComponentInfo(Component c, ComponentDescription* cd, const char** name) {
  if (!c) return paramErr;
  if (cd) *cd = c->cd;
  if (name) *name = c->name.c_str();
  return noErr;
}

// Going through registry() first makes sure the built-in codecs are seeded ahead of the new entry.
// The returned record belongs to the registry.
Component RegisterComponentDescription(const ComponentDescription& cd, const char* name,
                                       long version) {
  registry().push_back(
      std::make_unique<ComponentRecord>(ComponentRecord{cd, name ? name : "", version}));
  return registry().back().get();
}

long GetComponentVersion(Component c) { return c ? c->version : 0; }
