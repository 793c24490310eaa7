// A compressor's options dialog: the options each encoder offers that a user may
// change, shown through the one options dialog, its answer kept as text in the
// codec settings handle the caller owns and handed to the encoder when a
// sequence opens it. Options the stand-in decides itself (key frames, B-frames,
// look-ahead, rate and quality) are never offered, so every frame given still
// comes out as one frame. The Sorenson compressor's dialog edits its custom
// settings block instead, which the program hands it in that handle.
#include "platform/quicktime/icm_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/bytes.h"
#include "platform/options_dialog.h"
#include "platform/quicktime/components.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"

namespace {

// Ties a compressor subtype to a libavcodec encoder and one of its options. The key does double
// duty: it is the name looked up in the library and the name written in the settings text, so
// changing one makes saved lines with the old name go unread.
struct offered_option {
  OSType type;
  const char* encoder;
  const char* key;
  const char* name;
};

// Row order within a type is the order of the dialog and of the saved lines. Keys must be spelled
// as the encoder spells them (hence both motion-est and motion_est); a row the library does not
// answer for drops out of the dialog.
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

// Null both for an encoder that is not in this build and for one without private options;
// find_option treats the two alike.
const AVClass* class_of(const char* encoder) {
  const AVCodec* c = avcodec_find_encoder_by_name(encoder);
  return c ? c->priv_class : nullptr;
}

// The option as this build of the library describes it; null when it is not
// there or is of a kind the form cannot show.
const AVOption* find_option(const offered_option& o) {
  const AVClass* cls = class_of(o.encoder);
  if (!cls) return nullptr;
  // The address of the class pointer stands in for an object, since an object with options begins
  // with a pointer to its AVClass. That lets the option be looked up without opening an encoder.
  const AVOption* opt = av_opt_find2(&cls, o.key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr);
  if (!opt || !(opt->flags & AV_OPT_FLAG_ENCODING_PARAM)) return nullptr;
  // These three kinds keep their default in the i64 member of the default_val union, which
  // describe reads without looking at the kind again.
  if (opt->type != AV_OPT_TYPE_INT && opt->type != AV_OPT_TYPE_INT64 && opt->type != AV_OPT_TYPE_BOOL)
    return nullptr;
  return opt;
}

// Turns a library option into a dialog row: a boolean becomes a choice, a number with named
// constants becomes a choice of those names, and any other number stays an integer with a range.
option_desc describe(const offered_option& o, const AVOption* opt) {
  option_desc d;
  d.key = o.key;
  d.name = o.name;
  d.help = opt->help ? opt->help : "";
  const int64_t def = opt->default_val.i64;
  d.default_value = d.value = def;
  // The library holds ranges as doubles that may be wider than the form needs. Cutting them to 32
  // bits first also keeps the conversion to int64_t defined: a maximum of 9.2e18 becomes
  // 2147483647.
  d.min = int64_t(std::max(opt->min, -2147483648.0));
  d.max = int64_t(std::min(opt->max, 2147483647.0));
  if (opt->type == AV_OPT_TYPE_BOOL) {
    d.type = option_desc::choice;
    // A negative boolean default leaves the decision to the encoder, so that third state is listed
    // just for the options that have it.
    if (def < 0) d.choices.push_back({"Automatic", def});
    d.choices.push_back({"Off", 0});
    d.choices.push_back({"On", 1});
    return d;
  }
  if (opt->unit) {
    const AVClass* cls = class_of(o.encoder);
    // Named constants sit in the same table as the options and are joined to them by the unit
    // string; an entry with a null name ends the table.
    for (const AVOption* c = cls->option; c && c->name; ++c)
      if (c->type == AV_OPT_TYPE_CONST && c->unit && std::strcmp(c->unit, opt->unit) == 0 &&
          c->default_val.i64 >= d.min && c->default_val.i64 <= d.max)
        d.choices.push_back({c->help && *c->help ? c->help : c->name, c->default_val.i64});
    if (!d.choices.empty()) {
      d.type = option_desc::choice;
      // A default outside the named constants, such as -1 beside constants 0 to 3, gets an entry
      // of its own. Without it the row could not show its starting value, and accepts would refuse
      // it.
      const bool listed = std::any_of(d.choices.begin(), d.choices.end(), [&](auto& c) { return c.second == def; });
      if (!listed) d.choices.insert(d.choices.begin(), {"Default", def});
      return d;
    }
  }
  d.type = option_desc::integer;
  return d;
}

// Gives the rows this build can really offer for a compressor type. An empty result is what the
// callers take to mean that the type has no options.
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
    // The last line may lack its newline; it then ends at the end of the text, and the step past
    // it ends the loop.
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string value = line.substr(eq + 1);
    char* stop = nullptr;
    const long long v = std::strtoll(value.c_str(), &stop, 10);
    // The whole value must be a number: "4x" stops at the x and is dropped. The empty value needs
    // its own test, because strtoll would give 0 for it with nothing left over.
    if (value.empty() || !stop || *stop) continue;
    // A name given twice keeps its later value.
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// Settings text may be old or edited by hand, so a choice must match a listed value exactly and an
// integer must lie within the range, both ends included.
bool accepts(const option_desc& d, int64_t v) {
  if (d.type == option_desc::choice)
    return std::any_of(d.choices.begin(), d.choices.end(), [&](auto& c) { return c.second == v; });
  return v >= d.min && v <= d.max;
}

// Copies by the handle's size, not up to a zero byte, because a Sorenson block is binary. A null
// or purged handle reads as empty settings.
std::string handle_text(Handle h) {
  if (!h || !*h) return {};
  return std::string(*h, size_t(GetHandleSize(h)));
}

// Zero stands for every failure: no instance, no information, or a component that is not a
// compressor.
OSType subtype_of(ComponentInstance ci) {
  ComponentDescription cd{};
  if (!ci || GetComponentInfo(ci, &cd, nullptr) != noErr || cd.componentType != compressorComponentType) return 0;
  return cd.componentSubType;
}

// The Sorenson compressor's custom settings block, as the program hands it: u32
// fields (little-endian) at fixed offsets. Its flags word says which parts are in
// use: the version-2 fields only when the second-version flags are set.
namespace svq {
// Byte offsets into the block. The highest, kSmoothing, takes bytes 616 to 619, which is why a
// block must have at least kSvq1SettingsSize (620) bytes.
constexpr size_t kFlags = 12, kTolerance = 16, kToleranceOn = 20, kScalability = 28, kKeyOn = 32, kKey = 36;
constexpr size_t kMarkOn = 300, kMarkCorner = 304, kMarkValue = 308, kMarkMargin = 312, kMarkVolume = 316,
                 kMarkFolder = 320, kMarkName = 324;
constexpr size_t kFastest = 588, kRefreshOn = 592, kRefresh = 596, kSpeedQuality = 600, kMinQualityOn = 604,
                 kMinQuality = 608, kSmoothing = 616;
// kMinQualityFlag is not among the bits of kVersion2Flags, so store can set or clear it without
// changing what version2 answers.
constexpr uint32_t kVersion2Flags = 0x37C200, kMinQualityFlag = 0x80000;

// Must hold before get, put or any function built on them is called, as those do no bounds check.
// A longer string still counts, since option text may follow the block.
bool is_block(OSType type, const std::string& s) { return type == FOUR_CC("SVQ1") && s.size() >= kSvq1SettingsSize; }
uint32_t get(const std::string& s, size_t off) { return bytes_get_u32le(s.data() + off); }
void put(std::string* s, size_t off, uint32_t v) { bytes_put_u32le(&(*s)[off], v); }
// Every bit of the mask has to be set; some of them are not enough.
bool version2(const std::string& s) { return (get(s, kFlags) & kVersion2Flags) == kVersion2Flags; }

// A refresh interval in seconds, held to what the panels accept (the block may
// come from a stored setting).
float get_seconds(const std::string& s, size_t off) {
  // The field holds the bits of a float. NaN and infinity are turned into 0 before the clamp could
  // matter, as a NaN passes through comparisons unchanged.
  const uint32_t bits = get(s, off);
  float f;
  std::memcpy(&f, &bits, 4);
  return std::isfinite(f) ? std::clamp(f, 0.0f, 3600.0f) : 0.0f;
}

option_desc number(const char* key, const char* name, int64_t lo, int64_t hi, int64_t v, const char* help = "") {
  option_desc d;
  d.key = key;
  d.name = name;
  d.help = help;
  d.type = option_desc::integer;
  d.min = lo;
  d.max = hi;
  // value and default_value start out equal, and store takes a difference between them as an edit.
  // A stored 250 in a 0 to 100 field shows as 100 and, if left there, is not written back.
  d.value = d.default_value = std::clamp(v, lo, hi);
  return d;
}

option_desc choice(const char* key, const char* name, std::vector<std::pair<std::string, int64_t>> items, int64_t v,
                   const char* help = "") {
  option_desc d;
  d.key = key;
  d.name = name;
  d.help = help;
  d.type = option_desc::choice;
  d.choices = std::move(items);
  // The value is not checked against the items, so the caller must pass one that is listed.
  d.value = d.default_value = v;
  return d;
}

// A switch that can only be turned on where the block holds what it needs (a key,
// a picture): those are chosen on the setting's own tab.
option_desc switch_of(const char* key, const char* name, bool on, bool can_be_on, const char* help = "") {
  std::vector<std::pair<std::string, int64_t>> items = {{"Off", 0}};
  // A switch that is already on keeps its "On" entry even when it could not be turned on here, so
  // that it shows correctly and can be turned off.
  if (can_be_on || on) items.push_back({"On", 1});
  return choice(key, name, items, on ? 1 : 0, help);
}

// The fields of the block a user edits, with their current values.
std::vector<option_desc> fields(const std::string& s) {
  std::vector<option_desc> f;
  // The tolerance is the signed low half of its word and counts only while its switch is set. A
  // low half of 0xFFFB reads as -5, which number raises to 0.
  const int64_t tolerance = get(s, kToleranceOn) ? int64_t(int16_t(get(s, kTolerance) & 0xFFFF)) : 0;
  f.push_back(number("tolerance", "Data rate tolerance (%)", 0, 100, tolerance,
                     "How far a frame may pass its share of the data rate."));
  const uint32_t scal = get(s, kScalability);
  f.push_back(choice("scalability", "Temporal scalability", {{"None", 1}, {"30/15", 2}, {"30/20/10", 3}},
                     scal == 2 || scal == 3 ? scal : 1, "Frame rates a player can fall back to."));
  // The key counts as present when its first byte is not zero.
  f.push_back(switch_of("media_key", "Media key", get(s, kKeyOn) == 1, uint8_t(s[kKey]) != 0,
                        "The key itself is entered with the setting."));
  // Without the second-version flags the later offsets have no agreed meaning, so the form ends
  // with the three fields above.
  if (!version2(s)) return f;
  const bool mark = (get(s, kMarkOn) & 0xFF) != 0;
  f.push_back(switch_of("watermark", "Watermark", mark, false, "The picture is chosen with the setting."));
  // Where the picture goes is in the block only with the picture.
  if (mark) {
    // The block counts corners from 0 and the form from 1: a stored 2 shows as 3, bottom left.
    // store takes the 1 off again.
    f.push_back(choice("watermark_corner", "Watermark corner",
                       {{"Top left", 1}, {"Top right", 2}, {"Bottom left", 3}, {"Bottom right", 4}},
                       std::clamp<int64_t>((get(s, kMarkCorner) & 0xFF) + 1, 1, 4)));
    f.push_back(number("watermark_margin", "Watermark margin (pixels)", 0, 1000, get(s, kMarkMargin) & 0xFFFF));
    f.push_back(number("watermark_strength", "Watermark strength (%)", 0, 100, get(s, kMarkValue) & 0xFFFF));
  }
  f.push_back(switch_of("fastest", "Fastest compression (lower quality)", (get(s, kFastest) & 0xFF) != 0, true));
  f.push_back(number("speed_quality", "Speed against quality", 0, 100, get(s, kSpeedQuality) & 0xFFFF));
  f.push_back(switch_of("refresh", "Force refresh", (get(s, kRefreshOn) & 0xFF) != 0, true,
                        "Places a key frame at every refresh interval."));
  // The form works in whole tenths of a second: 2.5 seconds becomes 25 with one decimal, and the
  // limit of 36000 matches the 3600 seconds of get_seconds.
  option_desc every = number("refresh_every", "Refresh every (seconds)", 0, 36000,
                             std::llround(double(get_seconds(s, kRefresh)) * 10.0));
  every.decimals = 1;
  f.push_back(every);
  f.push_back(switch_of("min_quality", "Minimum quality", get(s, kMinQualityOn) == 1, true,
                        "No frame is coded below this quality."));
  f.push_back(number("min_quality_value", "Minimum quality (%)", 0, 100, get(s, kMinQuality) & 0xFFFF));
  f.push_back(switch_of("smoothing", "Smoothing", (get(s, kSmoothing) & 0xFF) != 0, true));
  return f;
}

// Fields stored as the number chosen, by their offsets.
const std::pair<const char*, size_t> k_plain[] = {
    {"scalability", kScalability},   {"media_key", kKeyOn},         {"watermark", kMarkOn},
    {"watermark_margin", kMarkMargin}, {"watermark_strength", kMarkValue}, {"fastest", kFastest},
    {"speed_quality", kSpeedQuality}, {"refresh", kRefreshOn},     {"min_quality_value", kMinQuality},
    {"smoothing", kSmoothing},
};

// Writes back the fields the user changed; every other byte stays as it was.
void store(const std::vector<option_desc>& f, std::string* s) {
  for (const option_desc& d : f) {
    // default_value holds what the row showed when the dialog opened, so equality means the user
    // left it alone.
    if (d.value == d.default_value) continue;
    const uint32_t v = uint32_t(d.value);
    // put replaces the full 32-bit word, also for fields of which fields reads just the low byte
    // or half.
    for (const auto& [key, off] : k_plain)
      if (d.key == key) put(s, off, v);
    if (d.key == "tolerance") {
      put(s, kTolerance, v);
      // A tolerance of 0 also clears its switch, matching how fields shows a cleared switch as 0.
      put(s, kToleranceOn, v > 0 ? 1 : 0);
    } else if (d.key == "watermark_corner") {
      put(s, kMarkCorner, v - 1);
    } else if (d.key == "refresh_every") {
      // Undoes the tenths: 25 becomes 2.5f, whose bits are stored for get_seconds to read back.
      const float seconds = float(double(d.value) / 10.0);
      uint32_t bits;
      std::memcpy(&bits, &seconds, 4);
      put(s, kRefresh, bits);
    } else if (d.key == "min_quality") {
      // The minimum quality is marked in two places, its own word and a bit of the flags word, and
      // both must change together.
      put(s, kMinQualityOn, v);
      put(s, kFlags, v ? get(*s, kFlags) | kMinQualityFlag : get(*s, kFlags) & ~kMinQualityFlag);
    }
  }
}
}  // namespace svq

}  // namespace

void icm_settings_to_dict(OSType type, const std::string& settings, AVDictionary** options) {
  if (settings.empty() || !options) return;
  // The Sorenson block's own fields are taken by icm_svq1_params; options as text
  // may follow it.
  const std::map<std::string, int64_t> values =
      parse(svq::is_block(type, settings) ? settings.substr(kSvq1SettingsSize) : settings);
  // Goes through the offered rows, not the parsed names, so a name outside the table cannot reach
  // the encoder, whatever the text says.
  for (const option_desc& d : options_of(type)) {
    auto it = values.find(d.key);
    if (it != values.end() && accepts(d, it->second)) av_dict_set_int(options, d.key.c_str(), it->second, 0);
  }
}

ComponentResult ComponentFunctionImplemented(ComponentInstance ci, int16_t ftnNumber) {
  // Function 11, the settings dialog, is the one selector answered here; it counts as present when
  // this build offers at least one option for the type.
  if (ftnNumber != kImageCodecRequestSettingsSelect) return 0;
  const OSType t = subtype_of(ci);
  return t && !options_of(t).empty() ? 1 : 0;
}

ComponentResult ImageCodecRequestSettings(ComponentInstance ci, Handle settings, const Rect*, void*) {
  const OSType t = subtype_of(ci);
  if (!t || !settings) return paramErr;
  ComponentDescription cd{};
  const char* name = "";
  // The zero fields match any maker and flags, so the title comes from the first compressor
  // registered under this subtype.
  const ComponentDescription want{compressorComponentType, t, 0, 0, 0};
  if (Component comp = FindNextComponent(nullptr, &want)) GetComponentInfo(comp, &cd, &name);
  const std::string title = std::string(name && *name ? name : "Compressor") + " Options";
  const std::string had = handle_text(settings);
  if (svq::is_block(t, had)) {
    std::vector<option_desc> f = svq::fields(had);
    // The rows and the block are both copies, so cancelling returns before the handle has been
    // written to.
    if (!options_dialog_run(title, &f)) return 1;
    std::string block = had;
    svq::store(f, &block);
    // store overwrites in place and leaves the length alone, so the handle needs no resizing, and
    // text after the block goes back as it came.
    std::memcpy(*settings, block.data(), block.size());
    return noErr;
  }
  std::vector<option_desc> opts = options_of(t);
  if (opts.empty()) return badComponentType;
  const std::map<std::string, int64_t> now = parse(had);
  // Rows start at the encoder's defaults, and saved values replace them where still acceptable; a
  // value this build refuses falls back to the default.
  for (option_desc& d : opts) {
    auto it = now.find(d.key);
    if (it != now.end() && accepts(d, it->second)) d.value = it->second;
  }
  if (!options_dialog_run(title, &opts)) return 1;
  std::string text;
  // The text is rebuilt from the rows alone, with a line for each value that differs from its
  // default. All defaults give an empty handle, and lines with other names are not carried over.
  for (const option_desc& d : opts)
    if (d.value != d.default_value) text += d.key + "=" + std::to_string(d.value) + "\n";
  // Resizing may move the block, so the handle is dereferenced again for the copy; a failed resize
  // is reported before anything is copied.
  SetHandleSize(settings, Size(text.size()));
  if (OSErr err = MemError()) return err;
  if (!text.empty()) std::memcpy(*settings, text.data(), text.size());
  return noErr;
}

bool icm_svq1_params(OSType type, const std::string& settings, svq1_block_params* out) {
  // On false the caller's structure is left untouched. From here on it is reset first, so a
  // first-version block answers true with every part at its default.
  if (!out || !svq::is_block(type, settings)) return false;
  *out = svq1_block_params{};
  if (!svq::version2(settings)) return true;
  using namespace svq;
  if ((get(settings, kRefreshOn) & 0xFF) != 0) out->refresh_seconds = get_seconds(settings, kRefresh);
  // The floor stays at -1 (none) unless its switch is exactly 1; a larger stored value is held to
  // 100 percent.
  if (get(settings, kMinQualityOn) == 1) out->min_quality = int(std::min<uint32_t>(get(settings, kMinQuality) & 0xFFFF, 100));
  out->fastest = (get(settings, kFastest) & 0xFF) != 0;
  // A mark without a file name has no picture to draw, so the first byte of the name, its length,
  // must not be zero as well.
  if ((get(settings, kMarkOn) & 0xFF) != 0 && uint8_t(settings[kMarkName]) != 0) {
    out->watermark = true;
    out->corner = int(std::clamp<uint32_t>(get(settings, kMarkCorner) & 0xFF, 0, 3)) + 1;
    out->margin = int(get(settings, kMarkMargin) & 0xFFFF);
    out->strength = int(std::min<uint32_t>(get(settings, kMarkValue) & 0xFFFF, 100));
    out->volume = int16_t(bytes_get_u16le(settings.data() + kMarkVolume));
    out->folder = int32_t(get(settings, kMarkFolder));
    // The name is length-prefixed and cut to 63 characters, so the read ends at offset 387, well
    // inside the block.
    out->name = settings.substr(kMarkName + 1, std::min<size_t>(uint8_t(settings[kMarkName]), 63));
  }
  return true;
}
