#include "backends/quicktime/qt_svq1.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_vcompress.h"
#include "platform/toolbox/memory.h"
#include "settings/setting_record.h"
#include "shell/winlayer/control.h"

namespace {

const avid_resolution k_avid[kAvidResolutionCount] = {
    {"NuVista-AVR1", 320, 240, 0},
    {"NuVista-AVR2", 320, 240, 78},
    {"NuVista-AVR3", 640, 240, 156},
    {"NuVista-AVR4", 640, 240, 234},
    {"NuVista-AVR5", 640, 240, 312},
    {"NuVista-AVR1e", 320, 240, 390},
    {"NuVista-AVR2e", 320, 240, 468},
    {"NuVista-AVR3e", 640, 240, 546},
    {"NuVista-AVR4e", 640, 240, 624},
    {"NuVista-AVR5e", 640, 240, 702},
    {"NuVista-AVR6e", 640, 240, 780},
    {"NuVista-AVR25", 640, 240, 858},
    {"NuVista-AVR26", 640, 240, 936},
    {"NuVista-AVR27", 640, 240, 1014},
    {"ABVB-AVR2m NTSC", 352, 243, 26},
    {"ABVB-AVR2m PAL", 352, 288, 52},
    {"ABVB-AVR3m NTSC", 352, 243, 60},
    {"ABVB-AVR3m PAL", 352, 288, 70},
    {"ABVB-AVR4m NTSC", 352, 243, 104},
    {"ABVB-AVR4m PAL", 352, 288, 130},
    {"ABVB-AVR6m NTSC", 352, 243, 182},
    {"ABVB-AVR6m PAL", 352, 288, 208},
    {"ABVB-AVR2s NTSC", 720, 243, 260},
    {"ABVB-AVR2s PAL", 720, 288, 286},
    {"ABVB-AVR3s NTSC", 720, 243, 338},
    {"ABVB-AVR3s PAL", 720, 288, 364},
    {"ABVB-AVR4s NTSC", 720, 243, 416},
    {"ABVB-AVR4s PAL", 720, 288, 442},
    {"ABVB-AVR6s NTSC", 720, 243, 494},
    {"ABVB-AVR6s PAL", 720, 288, 520},
    {"ABVB-AVR8s NTSC", 720, 243, 572},
    {"ABVB-AVR8s PAL", 720, 288, 598},
    {"ABVB-AVR9s NTSC", 720, 243, 508},
    {"ABVB-AVR9s PAL", 720, 288, 516},
    {"ABVB-AVR12 NTSC", 720, 243, 650},
    {"ABVB-AVR12 PAL", 720, 288, 676},
    {"ABVB-AVR70 NTSC", 720, 243, 728},
    {"ABVB-AVR70 PAL", 720, 288, 754},
    {"ABVB-AVR71 NTSC", 720, 243, 806},
    {"ABVB-AVR71 PAL", 720, 288, 832},
    {"ABVB-AVR75 NTSC", 720, 243, 962},
    {"ABVB-AVR75 PAL", 720, 288, 988},
    {"ABVB-AVR77 NTSC", 720, 243, 998},
    {"ABVB-AVR77 PAL", 720, 288, 1006},
    {"Meridien-15:1s NTSC", 352, 243, 600},
    {"Meridien-15:1s PAL", 352, 288, 610},
    {"Meridien-4:1s NTSC", 352, 243, 620},
    {"Meridien-4:1s PAL", 352, 288, 630},
    {"Meridien-2:1s NTSC", 352, 243, 640},
    {"Meridien-2:1s PAL", 352, 288, 650},
    {"Meridien-20:1 NTSC", 720, 243, 660},
    {"Meridien-20:1 PAL", 720, 288, 670},
    {"Meridien-10:1 NTSC", 720, 243, 680},
    {"Meridien-10:1 PAL", 720, 288, 690},
    {"Meridien-3:1 NTSC", 720, 243, 700},
    {"Meridien-3:1 PAL", 720, 288, 710},
    {"Meridien-2:1 NTSC", 720, 243, 720},
    {"Meridien-2:1 PAL", 720, 288, 730},
    {"Uncompressed-1:1 NTSC", 720, 243, 740},
    {"Uncompressed-1:1 PAL", 720, 288, 750},
    {"Meridien 24p-35:1 NTSC", 720, 486, 800},
    {"Meridien 24p-35:1 PAL", 720, 576, 810},
    {"Meridien 24p-28:1 NTSC", 720, 486, 820},
    {"Meridien 24p-28:1 PAL", 720, 576, 830},
    {"Meridien 24p-14:1 NTSC", 720, 486, 840},
    {"Meridien 24p-14:1 PAL", 720, 576, 850},
    {"Meridien 24p-3:1 NTSC", 720, 486, 860},
    {"Meridien 24p-3:1 PAL", 720, 576, 870},
    {"Meridien 24p-2:1 NTSC", 720, 486, 880},
    {"Meridien 24p-2:1 PAL", 720, 576, 890},
    {"Uncompressed 24p-1:1 NTSC", 720, 486, 900},
    {"Uncompressed 24p-1:1 PAL", 720, 576, 910},
};

// The installed codec's version, read once by the codec inventory.
uint32_t svq_version() {
  if (g_qt_vcodecs.svq_version == 0) {
    const int16_t i = qt_codecs_video_find(FOUR_CC("SVQ1"), 0);
    if (i >= 0) qt_codecs_video_get_info(i);
  }
  return g_qt_vcodecs.svq_version;
}

}  // namespace

bool qt_svq1_custom_capable_version(uint32_t version) {
  const int16_t low = int16_t(version & 0xffff);
  return low % 10 >= 3;
}

int16_t qt_svq1_version() { return int16_t(svq_version() >> 16); }

bool qt_svq1_custom_capable() {
  const uint32_t v = svq_version();
  return v != 0 && qt_svq1_custom_capable_version(v);
}

float qt_svq1_float_preset(int16_t item) {
  static const float k_presets[7] = {1.2f, 2.4f, 2.9f, 5.9f, 8.3f, 11.5f, 14.1f};
  return item >= 1 && item <= 7 ? k_presets[item - 1] : 2.9f;
}

OSErr qt_svq1_compress_setup() {
  qt_vcomp_record& v = g_qt_vcomp;
  const int16_t mode = g_proc_setting.comp_mode();
  if (mode < 2 || mode > 4 || !v.comp_seq) return noErr;
  v.size_description = NewHandleClear(4);
  if (!v.size_description) return -1;
  std::memset(v.size_buffer, 0, sizeof v.size_buffer);
  if (OSErr err = CDSequenceNewDataSource(v.comp_seq, &v.size_source, FOUR_CC("SIZE"), 1, v.size_description,
                                          nullptr, nullptr))
    return err;
  return CDSequenceSetSourceData(v.size_source, v.size_buffer, 4);
}

OSErr qt_svq1_set_frame_target(int32_t bytes) {
  if (!qt_svq1_custom_capable()) return noErr;
  qt_vcomp_record& v = g_qt_vcomp;
  uint32_t value = uint32_t(bytes);
  if (g_proc_setting.comp_mode() == 2) value |= 0x80000000u;
  if (v.size_source) {
    std::memcpy(v.size_buffer, &value, 4);
    CDSequenceChangedSourceData(v.size_source);
  }
  return noErr;
}

const avid_resolution& qt_codecs_avid_row(int16_t row) {
  return k_avid[row >= 0 && row < kAvidResolutionCount ? row : 0];
}

OSErr qt_codecs_build_avid_menu(SInt32 popup) {
  std::vector<std::array<char, 33>> names(kAvidResolutionCount);
  for (int16_t i = 0; i < kAvidResolutionCount; ++i) std::snprintf(names[size_t(i)].data(), 33, "%s", k_avid[i].name);
  if (!popup) return noErr;
  return control_popup_set_items(popup, kAvidResolutionCount, reinterpret_cast<const char(*)[33]>(names.data()));
}

int16_t qt_codecs_avid_index(uint32_t id) {
  for (int16_t i = 0; i < kAvidResolutionCount; ++i)
    if (k_avid[i].id == id) return i;
  return 0;
}

OSErr qt_codecs_apply_avid_res(int16_t row, setting_record* s) {
  if (!s || row < 0 || row >= kAvidResolutionCount) return paramErr;
  const avid_resolution& r = k_avid[row];
  s->set_spatial_quality(r.id);
  s->set_temporal_quality(r.id);
  s->set_output_size(Point{int16_t(r.height), int16_t(r.width)});
  s->set_resolution_mode(1);
  return noErr;
}

void qt_codecs_avid_res_name(const setting_record* s, char* name, size_t capacity) {
  if (!s || !name || capacity == 0) return;
  name[0] = 0;
  for (int16_t i = kAvidResolutionCount - 1; i >= 0; --i)
    if (k_avid[i].id == s->spatial_quality()) {
      std::snprintf(name, capacity, "%s", k_avid[i].name);
      return;
    }
}

OSErr qt_codecs_avid_validate(setting_record* s) {
  if (!s) return paramErr;
  bool known = false;
  for (const avid_resolution& r : k_avid) known = known || r.id == s->spatial_quality();
  if (s->spatial_quality() != s->temporal_quality() || !known) {
    s->set_spatial_quality(k_avid[0].id);
    s->set_temporal_quality(k_avid[0].id);
  }
  return noErr;
}
