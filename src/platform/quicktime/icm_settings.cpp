// A compressor's options dialog: the options each encoder offers that a user may
// change, shown through the one options dialog, its answer kept as text in the
// codec settings handle the caller owns and handed to the encoder when a
// sequence opens it. Options the stand-in decides itself (key frames, B-frames,
// look-ahead, rate and quality) are never offered, so every frame given still
// comes out as one frame.
#include "platform/quicktime/icm_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/options_dialog.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"

namespace {

struct offered_option {
  OSType type;
  const char* encoder;
  const char* key;
  const char* name;
};

const offered_option k_offered[] = {
    {FOUR_CC("cvid"), "cinepak", "max_extra_cb_iterations", "Extra codebook passes"},
    {FOUR_CC("cvid"), "cinepak", "skip_empty_cb", "Skip empty codebooks"},
    {FOUR_CC("cvid"), "cinepak", "min_strips", "Fewest strips"},
    {FOUR_CC("cvid"), "cinepak", "max_strips", "Most strips"},
    {FOUR_CC("cvid"), "cinepak", "strip_number_adaptivity", "Strip count adaptivity"},
    {FOUR_CC("rpza"), "rpza", "skip_frame_thresh", "Skip threshold"},
    {FOUR_CC("rpza"), "rpza", "start_one_color_thresh", "One-colour start threshold"},
    {FOUR_CC("rpza"), "rpza", "continue_one_color_thresh", "One-colour run threshold"},
    {FOUR_CC("rpza"), "rpza", "sixteen_color_thresh", "Sixteen-colour threshold"},
    {FOUR_CC("SVQ1"), "svq1", "motion-est", "Motion search"},
    {FOUR_CC("jpeg"), "mjpeg", "huffman", "Huffman tables"},
    {FOUR_CC("h263"), "h263", "motion_est", "Motion search"},
    {FOUR_CC("h263"), "h263", "obmc", "Overlapped blocks"},
    {FOUR_CC("mp4v"), "mpeg4", "motion_est", "Motion search"},
    {FOUR_CC("mp4v"), "mpeg4", "mpeg_quant", "MPEG quantiser"},
    {FOUR_CC("mp4v"), "mpeg4", "data_partitioning", "Data partitioning"},
    {FOUR_CC("mp4v"), "mpeg4", "alt_scan", "Alternate scan"},
    {FOUR_CC("avc1"), "libx264", "aq-mode", "Adaptive quantisation"},
    {FOUR_CC("avc1"), "libx264", "psy", "Psychovisual tuning"},
    {FOUR_CC("avc1"), "libx264", "8x8dct", "8x8 transform"},
    {FOUR_CC("avc1"), "libx264", "fast-pskip", "Fast skip"},
    {FOUR_CC("avc1"), "libx264", "mixed-refs", "Mixed references"},
    {FOUR_CC("avc1"), "libx264", "coder", "Entropy coder"},
    {FOUR_CC("avc1"), "libx264", "motion-est", "Motion search"},
    {FOUR_CC("avc1"), "libx264", "weightp", "Weighted prediction"},
    {FOUR_CC("png "), "png", "pred", "Prediction"},
};

const AVClass* class_of(const char* encoder) {
  const AVCodec* c = avcodec_find_encoder_by_name(encoder);
  return c ? c->priv_class : nullptr;
}

// The option as this build of the library describes it; null when it is not
// there or is of a kind the form cannot show.
const AVOption* find_option(const offered_option& o) {
  const AVClass* cls = class_of(o.encoder);
  if (!cls) return nullptr;
  const AVOption* opt = av_opt_find2(&cls, o.key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
  if (!opt || !(opt->flags & AV_OPT_FLAG_ENCODING_PARAM)) return nullptr;
  if (opt->type != AV_OPT_TYPE_INT && opt->type != AV_OPT_TYPE_INT64 && opt->type != AV_OPT_TYPE_BOOL)
    return nullptr;
  return opt;
}

option_desc describe(const offered_option& o, const AVOption* opt) {
  option_desc d;
  d.key = o.key;
  d.name = o.name;
  d.help = opt->help ? opt->help : "";
  const int64_t def = opt->default_val.i64;
  d.default_value = d.value = def;
  d.min = int64_t(std::max(opt->min, -2147483648.0));
  d.max = int64_t(std::min(opt->max, 2147483647.0));
  if (opt->type == AV_OPT_TYPE_BOOL) {
    d.type = option_desc::choice;
    if (def < 0) d.choices.push_back({"Automatic", def});
    d.choices.push_back({"Off", 0});
    d.choices.push_back({"On", 1});
    return d;
  }
  if (opt->unit) {
    const AVClass* cls = class_of(o.encoder);
    for (const AVOption* c = cls->option; c && c->name; ++c)
      if (c->type == AV_OPT_TYPE_CONST && c->unit && std::strcmp(c->unit, opt->unit) == 0 &&
          c->default_val.i64 >= d.min && c->default_val.i64 <= d.max)
        d.choices.push_back({c->help && *c->help ? c->help : c->name, c->default_val.i64});
    if (!d.choices.empty()) {
      d.type = option_desc::choice;
      const bool listed = std::any_of(d.choices.begin(), d.choices.end(), [&](auto& c) { return c.second == def; });
      if (!listed) d.choices.insert(d.choices.begin(), {"Default", def});
      return d;
    }
  }
  d.type = option_desc::integer;
  return d;
}

std::vector<option_desc> options_of(OSType type) {
  std::vector<option_desc> out;
  for (const offered_option& o : k_offered)
    if (o.type == type)
      if (const AVOption* opt = find_option(o)) out.push_back(describe(o, opt));
  return out;
}

// "name=value" lines; anything else in the text is skipped.
std::map<std::string, int64_t> parse(const std::string& text) {
  std::map<std::string, int64_t> m;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string value = line.substr(eq + 1);
    char* stop = nullptr;
    const long long v = std::strtoll(value.c_str(), &stop, 10);
    if (value.empty() || !stop || *stop) continue;
    m[line.substr(0, eq)] = v;
  }
  return m;
}

bool accepts(const option_desc& d, int64_t v) {
  if (d.type == option_desc::choice)
    return std::any_of(d.choices.begin(), d.choices.end(), [&](auto& c) { return c.second == v; });
  return v >= d.min && v <= d.max;
}

std::string handle_text(Handle h) {
  if (!h || !*h) return {};
  return std::string(*h, size_t(GetHandleSize(h)));
}

OSType subtype_of(ComponentInstance ci) {
  ComponentDescription cd{};
  if (!ci || GetComponentInfo(ci, &cd, nullptr) != noErr || cd.componentType != compressorComponentType) return 0;
  return cd.componentSubType;
}

}  // namespace

void icm_settings_to_dict(OSType type, const std::string& settings, AVDictionary** options) {
  if (settings.empty() || !options) return;
  const std::map<std::string, int64_t> values = parse(settings);
  for (const option_desc& d : options_of(type)) {
    auto it = values.find(d.key);
    if (it != values.end() && accepts(d, it->second)) av_dict_set_int(options, d.key.c_str(), it->second, 0);
  }
}

ComponentResult ComponentFunctionImplemented(ComponentInstance ci, int16_t ftnNumber) {
  if (ftnNumber != kImageCodecRequestSettingsSelect) return 0;
  const OSType t = subtype_of(ci);
  return t && !options_of(t).empty() ? 1 : 0;
}

ComponentResult ImageCodecRequestSettings(ComponentInstance ci, Handle settings, const Rect*, void*) {
  const OSType t = subtype_of(ci);
  if (!t || !settings) return paramErr;
  std::vector<option_desc> opts = options_of(t);
  if (opts.empty()) return badComponentType;
  const std::map<std::string, int64_t> now = parse(handle_text(settings));
  for (option_desc& d : opts) {
    auto it = now.find(d.key);
    if (it != now.end() && accepts(d, it->second)) d.value = it->second;
  }
  ComponentDescription cd{};
  const char* name = "";
  const ComponentDescription want{compressorComponentType, t, 0, 0, 0};
  if (Component comp = FindNextComponent(nullptr, &want)) GetComponentInfo(comp, &cd, &name);
  if (!options_dialog_run(std::string(name && *name ? name : "Compressor") + " Options", &opts)) return 1;
  std::string text;
  for (const option_desc& d : opts)
    if (d.value != d.default_value) text += d.key + "=" + std::to_string(d.value) + "\n";
  SetHandleSize(settings, Size(text.size()));
  if (OSErr err = MemError()) return err;
  if (!text.empty()) std::memcpy(*settings, text.data(), text.size());
  return noErr;
}
