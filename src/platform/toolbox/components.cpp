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

struct codec_row {
  const char* type;
  const char* manufacturer;
  AVCodecID id;
  const char* encoder;  // a specific encoder, when not the codec's default
  const char* name;
};

// The image codecs and their backing encoders and decoders.
const codec_row kImageCodecs[] = {
    {"raw ", "appl", AV_CODEC_ID_RAWVIDEO, nullptr, "None"},
    {"rle ", "appl", AV_CODEC_ID_QTRLE, nullptr, "Animation"},
    {"rpza", "appl", AV_CODEC_ID_RPZA, nullptr, "Video"},
    {"smc ", "appl", AV_CODEC_ID_SMC, nullptr, "Graphics"},
    {"cvid", "appl", AV_CODEC_ID_CINEPAK, nullptr, "Cinepak"},
    {"SVQ1", "SVis", AV_CODEC_ID_SVQ1, nullptr, "Sorenson Video"},
    {"jpeg", "appl", AV_CODEC_ID_MJPEG, nullptr, "Photo - JPEG"},
    {"png ", "appl", AV_CODEC_ID_PNG, nullptr, "PNG"},
    {"h263", "appl", AV_CODEC_ID_H263, nullptr, "H.263"},
    {"mp4v", "appl", AV_CODEC_ID_MPEG4, nullptr, "MPEG-4 Video"},
    {"avc1", "appl", AV_CODEC_ID_H264, "libx264", "H.264"},
};

// The sound compressors and their backing encoders.
const codec_row kSoundCodecs[] = {
    {"ima4", "appl", AV_CODEC_ID_ADPCM_IMA_QT, nullptr, "IMA 4:1"},
    {"ulaw", "appl", AV_CODEC_ID_PCM_MULAW, nullptr, "mu-Law 2:1"},
    {"alaw", "appl", AV_CODEC_ID_PCM_ALAW, nullptr, "A-Law 2:1"},
};

OSType fourcc(const char* s) {
  return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
         (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}

std::vector<std::unique_ptr<ComponentRecord>>& registry() {
  static std::vector<std::unique_ptr<ComponentRecord>> r;
  static bool seeded = false;
  if (!seeded) {
    seeded = true;
    for (const codec_row& row : kImageCodecs) {
      const AVCodec* enc =
          row.encoder ? avcodec_find_encoder_by_name(row.encoder) : avcodec_find_encoder(row.id);
      const AVCodec* dec = avcodec_find_decoder(row.id);
      if (enc)
        r.push_back(std::make_unique<ComponentRecord>(ComponentRecord{
            {FOUR_CC("imco"), fourcc(row.type),
             fourcc(row.manufacturer), 0, 0},
            row.name}));
      if (dec)
        r.push_back(std::make_unique<ComponentRecord>(ComponentRecord{
            {FOUR_CC("imdc"), fourcc(row.type),
             fourcc(row.manufacturer), 0, 0},
            row.name}));
    }
    for (const codec_row& row : kSoundCodecs)
      if (avcodec_find_encoder(row.id))
        r.push_back(std::make_unique<ComponentRecord>(ComponentRecord{
            {FOUR_CC("scom"), fourcc(row.type), fourcc(row.manufacturer), 0, 0}, row.name}));
  }
  return r;
}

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

OSErr GetComponentInfo(Component c, ComponentDescription* cd, const char** name) {
  if (!c) return paramErr;
  if (cd) *cd = c->cd;
  if (name) *name = c->name.c_str();
  return noErr;
}

Component RegisterComponentDescription(const ComponentDescription& cd, const char* name,
                                       long version) {
  registry().push_back(
      std::make_unique<ComponentRecord>(ComponentRecord{cd, name ? name : "", version}));
  return registry().back().get();
}

long GetComponentVersion(Component c) { return c ? c->version : 0; }
