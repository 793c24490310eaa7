// The finishing extras of a QuickTime output, run through the whole program on an
// H.264/AAC movie the program did not make: effects rendered into every frame
// (against ffmpeg running the same filter graph), effects tracks, the URL-link
// sprite track, hint tracks, the high-quality frames and the poster movie, each
// read back by an atom walk of our own and by ffmpeg/ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backends/quicktime/qt_effects.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_in.h"
#include "engine/windows/win_process.h"
#include "platform/bytes.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "shell/menu.h"
#include "support/atom_walk.h"
#include "support/test_env.h"
#include "support/test_pattern.h"

namespace {

constexpr double kSeconds = 2.0;

class ExtrasE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    src_ = folder_.scratch() + "/small.mp4";
    ASSERT_TRUE(e2e::make_small_mp4(src_, kSeconds));
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  // Runs the source through a setting made by `make_setting` (from "Untitled", a
  // QuickTime movie of uncompressed frames) to `output`; the item's status.
  SInt16 run(const std::string& output, const std::function<void()>& make_setting, std::string source = "") {
    if (source.empty()) source = src_;
    const e2e::item_result r = e2e::run_item(source, "Extras", output, [&] {
      ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
      g_curr_setting.set_output_format(1);
      g_curr_setting.set_video_codec(FOUR_CC("raw "));
      g_curr_setting.set_video_codec_maker(FOUR_CC("appl"));
      g_curr_setting.set_video_depth(24);
      g_curr_setting.set_video_frame_rate(250000);  // the source's 25 frames a second
      setting_set_enabled(1, 8, 0);  // plain headers, so the walk reads them directly
      setting_set_enabled(3, 2, 0);  // the source's own size
      make_setting();
      char group[] = "", name[] = "Extras";
      settings_save_in_group(group, name);
    });
    log_ = r.log;
    return SInt16(r.status);
  }

  // The source (`src_` when empty) through the setting with streaming asked for and
  // `video` and `sound` as the compressors: Done, and the movie's walk is whole.
  void run_hinted(const std::string& out, OSType video, OSType sound, atom_walk::report* w,
                  const std::string& source = "") {
    ASSERT_EQ(run(out,
                  [&] {
                    g_curr_setting.set_video_codec(video);
                    g_curr_setting.set_audio_codec(sound);
                    setting_set_enabled(1, 7, 1);
                  },
                  source),
              kStatusDone)
        << log_;
    *w = atom_walk::walk(out);
    ASSERT_TRUE(w->ok()) << w->text();
  }

  // One effect in a slot, chosen through the effect dialog as a user would.
  static void choose_effect(SInt16 slot, UInt8 mode, const std::string& effect,
                            std::vector<std::string> values) {
    setting_set_enabled(4, 8, 1);
    g_curr_setting.set_effect_slot_on(size_t(slot), 1);
    g_curr_setting.set_effect_slot_mode(size_t(slot), mode);
    values.insert(values.begin(), "effect=" + effect);
    responder_script("options", "Choose an Effect", responder_answer{1, "", values});
    ASSERT_EQ(qt_effects_choose(slot), noErr);
  }

  test_env::ProgramFolder folder_;
  std::string src_, out_, log_;
};

const atom_walk::track* track_named(const atom_walk::report& r, const std::string& name) {
  for (const auto& t : r.track_list)
    if (t.name == name) return &t;
  return nullptr;
}

const atom_walk::track* track_of(const atom_walk::report& r, const std::string& handler, int index = 0) {
  for (const auto& t : r.track_list)
    if (t.handler == handler && index-- == 0) return &t;
  return nullptr;
}

// Two effects in slots 0 and 1 run per frame in slot order, the second on the
// first's result: every frame is what ffmpeg makes of the source with the two
// filters in that order, and not what the other order makes.
TEST_F(ExtrasE2E, EffectsRenderedIntoEveryFrameMatchTheSameFilterGraph) {
  const std::string out = out_ + "/fx.mov";
  ASSERT_EQ(run(out,
                [] {
                  choose_effect(0, 1, "Blur", {"sigma=2.50"});
                  choose_effect(1, 1, "Sobel Edges", {"scale=3.00"});
                  EXPECT_STREQ(qt_effects_slot_name(0), "Blur");
                  EXPECT_STREQ(qt_effects_slot_name(1), "Sobel Edges");
                }),
            kStatusDone)
      << log_;
  atom_walk::report w = atom_walk::walk(out);
  ASSERT_TRUE(w.ok()) << w.text();
  EXPECT_EQ(atom_walk::decode_problems(out), "");
  EXPECT_NEAR(double(atom_walk::decoded_video_frames(out)), kSeconds * 25, 1.0);
  const double in_order =
      e2e::psnr_against_source(out, src_, "format=argb,gblur=sigma=2.50:steps=1,sobel=scale=3.00:delta=0.00");
  const double reversed =
      e2e::psnr_against_source(out, src_, "format=argb,sobel=scale=3.00:delta=0.00,gblur=sigma=2.50:steps=1");
  const double plain = e2e::psnr_against_source(out, src_);
  EXPECT_GE(in_order, 30.0);
  EXPECT_GT(in_order, reversed + 3.0) << "slot 1 works on slot 0's result";
  EXPECT_GT(in_order, plain + 10.0) << "the effects were applied";
}

// A filter and a generator in slots of mode 1, the generator over the filter's
// result: above the flames every frame is what ffmpeg's own solarize curve makes
// of the source, at the bottom the flames cover it.
TEST_F(ExtrasE2E, AGeneratorInASlotIsLaidOverTheFilteredFrames) {
  const std::string out = out_ + "/fire.mov";
  ASSERT_EQ(run(out,
                [] {
                  choose_effect(0, 1, "Solarize", {"threshold=128"});
                  choose_effect(1, 1, "Fire", {"height=30"});
                  EXPECT_STREQ(qt_effects_slot_name(0), "Solarize");
                  EXPECT_STREQ(qt_effects_slot_name(1), "Fire");
                }),
            kStatusDone)
      << log_;
  EXPECT_EQ(atom_walk::decode_problems(out), "");
  EXPECT_NEAR(double(atom_walk::decoded_video_frames(out)), kSeconds * 25, 1.0);
  const std::string curve = "if(lt(val\\,128)\\,val\\,255-val)";
  const std::string solarized = "format=rgb24,lutrgb=r=" + curve + ":g=" + curve + ":b=" + curve;
  const std::string top = "crop=iw:ih/4:0:0", bottom = "crop=iw:ih/8:0:ih*7/8";
  EXPECT_GE(e2e::psnr_against_source(out, src_, solarized, top), 30.0);
  EXPECT_LT(e2e::psnr_against_source(out, src_, solarized, bottom), 20.0) << "flames";
  EXPECT_LT(e2e::psnr_against_source(out, src_, "", top), 20.0) << "solarized";
}

// The movie's frame at `seconds` as the program draws it (every track), or, with
// `plain`, the frame of its first video track alone; rgb24 rows.
std::vector<uint8_t> drawn_frame(const std::string& path, double seconds, bool plain, int* width, int* height) {
  FSSpec spec{};
  fspath_set(&spec, path);
  SInt16 ref = 0;
  Movie movie = nullptr;
  if (OpenMovieFile(&spec, &ref, fsRdPerm) != noErr) return {};
  NewMovieFromFile(&movie, ref, nullptr, nullptr, 0, nullptr);
  CloseMovieFile(ref);
  if (!movie) return {};
  Rect box;
  GetMovieBox(movie, &box);
  *width = box.right - box.left;
  *height = box.bottom - box.top;
  std::vector<uint8_t> argb(size_t(*width) * size_t(*height) * 4);
  const argb_surface s{argb.data(), *width, *height, *width * 4};
  const TimeValue t = TimeValue(seconds * GetMovieTimeScale(movie));
  OSErr err = plain ? track_decode_frame(GetMovieIndTrackType(movie, 1, VideoMediaType, 0), t, s)
                    : movie_draw_frame(movie, t, s);
  DisposeMovie(movie);
  if (err) return {};
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < argb.size(); i += 4) rgb.insert(rgb.end(), &argb[i + 1], &argb[i + 4]);
  return rgb;
}

// The effect of a track's sample over a plain frame (rgb24), as the movie is to show it.
std::vector<uint8_t> effect_over(const std::vector<uint8_t>& plain, OSType type, const std::vector<uint8_t>& sample,
                                 int16_t mode, double percent, int width, int height) {
  std::vector<uint8_t> argb, done(size_t(width) * size_t(height) * 4), rgb;
  for (size_t i = 0; i < plain.size(); i += 3) argb.insert(argb.end(), {255, plain[i], plain[i + 1], plain[i + 2]});
  const bool generator = mode != 0;
  if (generator) done = argb;
  if (effect_render_pixels(type, sample.data(), int32_t(sample.size()), mode, percent,
                           generator ? nullptr : argb.data(), width * 4, done.data(), width * 4, width, height))
    return {};
  for (size_t i = 0; i < done.size(); i += 4) rgb.insert(rgb.end(), &done[i + 1], &done[i + 4]);
  return rgb;
}

// Every stream but the effects track, which is a description and not a picture.
constexpr const char* kDecodableStreams = "-map 0:v:0 -map 0:a";

// A blur in mode 2 becomes an effects track over the movie's video: its one sample
// is the effect's parameters, its input map names the source track it refers to.
TEST_F(ExtrasE2E, AnEffectsTrackRefersToTheVideoThroughItsInputMap) {
  const std::string out = out_ + "/track.mov";
  ASSERT_EQ(run(out, [] { choose_effect(0, 2, "Blur", {"sigma=3.00"}); }), kStatusDone) << log_;
  atom_walk::report w = atom_walk::walk(out);
  ASSERT_TRUE(w.ok()) << w.text();
  const atom_walk::track* video = track_of(w, "vide");
  const atom_walk::track* fx = track_named(w, "Effects1");
  ASSERT_TRUE(video && fx) << w.text();
  EXPECT_EQ(fx->handler, "vide");
  EXPECT_EQ(fx->format, "blur");
  ASSERT_EQ(fx->references.size(), 1u);
  EXPECT_EQ(fx->references[0].first, "ssrc");
  EXPECT_EQ(fx->references[0].second, video->id);
  // The input map: one input atom for reference 1 holding the source's media type.
  ASSERT_GE(fx->input_map.size(), 20u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fx->input_map.data() + 4), 4), std::string("\0\0in", 4));
  EXPECT_EQ(bytes_get_u32be(fx->input_map.data() + 8), 1u);
  EXPECT_NE(std::string(fx->input_map.begin(), fx->input_map.end()).find("vide"), std::string::npos);
  // The sample spans the video and holds the parameters (the blur's sigma).
  ASSERT_EQ(fx->sample_sizes.size(), 1u);
  std::vector<uint8_t> sample = atom_walk::sample_bytes(out, *fx, 0);
  EXPECT_NE(std::string(sample.begin(), sample.end()).find("sigma=3.00"), std::string::npos);
  EXPECT_NEAR(double(fx->media_duration) / fx->media_scale, double(video->media_duration) / video->media_scale, 0.05);
  // The frames themselves are not blurred.
  EXPECT_GT(e2e::psnr_against_source(out, src_), e2e::psnr_against_source(out, src_, "gblur=sigma=3")) << log_;
  EXPECT_EQ(atom_walk::decode_problems(out, kDecodableStreams), "");
  // Played, the movie shows its video through the blur alone.
  int width = 0, height = 0;
  const std::vector<uint8_t> plain = drawn_frame(out, 1.0, true, &width, &height), shown = drawn_frame(out, 1.0, false, &width, &height);
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(shown.size(), plain.size());
  EXPECT_EQ(shown, effect_over(plain, FOUR_CC("blur"), sample, 0, 50.0, width, height));
  EXPECT_LT(test_pattern::psnr(plain, shown.data(), shown.size()), 35.0);
}

// Ripple in mode 2: a generator's effects track, composed with the video beneath
// it (graphics mode 259) and with no input map or reference. Played, it shows the
// video untouched at its start and rings later on, the same at the same time.
TEST_F(ExtrasE2E, ARippleTrackIsComposedOverTheVideoBeneathIt) {
  const std::string out = out_ + "/ripple.mov";
  ASSERT_EQ(run(out, [] { choose_effect(0, 2, "Ripple", {"amplitude=8"}); }), kStatusDone) << log_;
  atom_walk::report w = atom_walk::walk(out);
  ASSERT_TRUE(w.ok()) << w.text();
  const atom_walk::track* fx = track_named(w, "Effects1");
  ASSERT_TRUE(fx) << w.text();
  EXPECT_EQ(fx->format, "ripl");
  EXPECT_EQ(fx->graphics_mode, 259);
  EXPECT_TRUE(fx->input_map.empty());
  EXPECT_TRUE(fx->references.empty());
  EXPECT_EQ(atom_walk::decode_problems(out, kDecodableStreams), "");
  int width = 0, height = 0;
  const std::vector<uint8_t> start = drawn_frame(out, 0, false, &width, &height);
  const std::vector<uint8_t> plain = drawn_frame(out, 1.2, true, &width, &height);
  const std::vector<uint8_t> later = drawn_frame(out, 1.2, false, &width, &height);
  ASSERT_FALSE(start.empty() || plain.empty() || later.empty());
  EXPECT_EQ(start, drawn_frame(out, 0, true, &width, &height));
  EXPECT_EQ(later, drawn_frame(out, 1.2, false, &width, &height));
  EXPECT_LT(test_pattern::psnr(plain, later.data(), later.size()), 35.0);
  // Rings spread 60% of the way, over the video's frame at that time.
  EXPECT_EQ(later, effect_over(plain, FOUR_CC("ripl"), atom_walk::sample_bytes(out, *fx, 0), 259, 60.0, width, height));
}

// QuickTime atoms of an atom container (20-byte headers), read on their own.
struct qt_atom {
  uint32_t type = 0, id = 0;
  uint16_t children = 0;
  size_t body = 0, end = 0;
};

std::vector<qt_atom> qt_children(const std::vector<uint8_t>& b, size_t from, size_t to) {
  std::vector<qt_atom> out;
  for (size_t p = from; p + 20 <= to;) {
    const uint32_t size = bytes_get_u32be(&b[p]);
    if (size < 20 || p + size > to) break;
    out.push_back({bytes_get_u32be(&b[p + 4]), bytes_get_u32be(&b[p + 8]), bytes_get_u16be(&b[p + 14]), p + 20, p + size});
    p += size;
  }
  return out;
}

const qt_atom* qt_find(const std::vector<qt_atom>& list, uint32_t type, uint32_t id = 0) {
  for (const qt_atom& a : list)
    if (a.type == type && (id == 0 || a.id == id)) return &a;
  return nullptr;
}

// A link typed in the setting makes a sprite track in front of the movie over its
// last second: one sprite, the 5 x 5 link image stretched over the whole frame, a
// click sending the player to the link (encoded as a URL).
TEST_F(ExtrasE2E, TheUrlLinkIsASpriteOverTheWholeFrameForTheLastSecond) {
  const std::string out = out_ + "/link.mov";
  ASSERT_EQ(run(out,
                [] {
                  // 29.97 frames a second: the video's time scale (2997) is not the movie's.
                  g_curr_setting.set_video_frame_rate(299700);
                  setting_set_enabled(9, 5, 1);
                  g_curr_setting.set_url_link("next movie.html");
                }),
            kStatusDone)
      << log_;
  atom_walk::report w = atom_walk::walk(out);
  ASSERT_TRUE(w.ok()) << w.text();
  EXPECT_EQ(atom_walk::decode_problems(out), "");
  const atom_walk::track* video = track_of(w, "vide");
  const atom_walk::track* sprite = track_of(w, "sprt");
  ASSERT_TRUE(video && sprite) << w.text();
  EXPECT_EQ(sprite->layer, -2);
  EXPECT_EQ(sprite->width, video->width);
  EXPECT_EQ(sprite->height, video->height);
  ASSERT_GT(w.movie_scale, 0u);
  // One second before the end, to the end, in the movie's time scale.
  EXPECT_EQ(sprite->media_scale, w.movie_scale);
  EXPECT_EQ(sprite->media_duration, w.movie_scale);
  EXPECT_EQ(uint64_t(sprite->first_edit_start) + sprite->media_duration, w.movie_duration);
  ASSERT_EQ(sprite->sample_sizes.size(), 1u);
  const std::vector<uint8_t> sample = atom_walk::sample_bytes(out, *sprite, 0);
  ASSERT_GE(sample.size(), 30u);
  const std::vector<qt_atom> top = qt_children(sample, 30, 10 + bytes_get_u32be(&sample[10]));
  // The image: 'dflt' > 'imct' > 'imag' 1 > 'imda', a 5 x 5 raw picture.
  const qt_atom* dflt = qt_find(top, FOUR_CC("dflt"));
  ASSERT_TRUE(dflt);
  const auto imct = qt_children(sample, dflt->body, dflt->end);
  ASSERT_TRUE(qt_find(imct, FOUR_CC("imct")));
  const auto imag = qt_children(sample, qt_find(imct, FOUR_CC("imct"))->body, qt_find(imct, FOUR_CC("imct"))->end);
  ASSERT_TRUE(qt_find(imag, FOUR_CC("imag"), 1));
  const auto imda = qt_children(sample, qt_find(imag, FOUR_CC("imag"))->body, qt_find(imag, FOUR_CC("imag"))->end);
  ASSERT_TRUE(qt_find(imda, FOUR_CC("imda")));
  const qt_atom& pic = *qt_find(imda, FOUR_CC("imda"));
  ASSERT_EQ(pic.end - pic.body, 86u + 100u);
  EXPECT_EQ(bytes_get_u32be(&sample[pic.body + 4]), FOUR_CC("raw "));
  EXPECT_EQ(bytes_get_u16be(&sample[pic.body + 32]), 5);
  // The sprite: its matrix scales the image to the frame, and a click goes to the URL.
  const qt_atom* sprt = qt_find(top, FOUR_CC("sprt"), 1);
  ASSERT_TRUE(sprt);
  const auto props = qt_children(sample, sprt->body, sprt->end);
  const qt_atom* matrix = qt_find(props, 1);
  ASSERT_TRUE(matrix && matrix->end - matrix->body == 36);
  EXPECT_EQ(bytes_get_u32be(&sample[matrix->body]), uint32_t(video->width / 5 * 65536));
  EXPECT_EQ(bytes_get_u32be(&sample[matrix->body + 16]), uint32_t(video->height / 5 * 65536));
  ASSERT_TRUE(qt_find(props, 4) && qt_find(props, 100));
  const qt_atom* evnt = qt_find(props, FOUR_CC("evnt"), FOUR_CC("clik"));
  ASSERT_TRUE(evnt);
  const auto actn = qt_children(sample, evnt->body, evnt->end);
  ASSERT_TRUE(qt_find(actn, FOUR_CC("actn")));
  const auto action = qt_children(sample, qt_find(actn, FOUR_CC("actn"))->body, qt_find(actn, FOUR_CC("actn"))->end);
  const qt_atom* which = qt_find(action, FOUR_CC("whic"));
  const qt_atom* parm = qt_find(action, FOUR_CC("parm"), 1);
  ASSERT_TRUE(which && parm);
  EXPECT_EQ(bytes_get_u32be(&sample[which->body]), 0x1802u);
  EXPECT_EQ(std::string(sample.begin() + long(parm->body), sample.begin() + long(parm->end)), "next%20movie.html");
}

// A link to a script is refused before any work: the item fails and no movie is
// written.
TEST_F(ExtrasE2E, AScriptLinkIsRefusedBeforeTheMovieIsMade) {
  const std::string out = out_ + "/script.mov";
  EXPECT_EQ(run(out,
                [&] {
                  setting_set_enabled(9, 5, 1);
                  g_curr_setting.set_url_link("javascript:alert(document.cookie)");
                }),
            kStatusError)
      << log_;
  EXPECT_FALSE(test_env::exists(out));
}

// The hint track's packets put back together from their constructors: the bytes of
// every packet payload, taken from the media samples they name.
std::vector<std::vector<uint8_t>> payloads(const std::string& path, const atom_walk::track& hint,
                                           const atom_walk::track& media) {
  std::vector<std::vector<uint8_t>> out;
  auto media_bytes = [&](uint32_t number, uint32_t offset, uint32_t length, uint16_t per_block) {
    std::vector<uint8_t> b;
    if (media.fixed_sample_size) {
      // Sound of one size a sample: find the chunk holding the sample.
      const uint64_t s = number - 1;
      for (const auto& c : media.chunk_list)
        if (s >= c.first_sample && s < c.first_sample + c.samples) {
          const uint64_t at = c.offset + (s - c.first_sample) * per_block + offset;
          std::ifstream in(path, std::ios::binary);
          in.seekg(std::streamoff(at));
          b.resize(length);
          in.read(reinterpret_cast<char*>(b.data()), length);
        }
      return b;
    }
    std::vector<uint8_t> all = atom_walk::sample_bytes(path, media, number - 1);
    if (offset + length <= all.size()) b.assign(all.begin() + offset, all.begin() + offset + length);
    return b;
  };
  for (size_t n = 0; n < hint.sample_sizes.size(); ++n) {
    const std::vector<uint8_t> s = atom_walk::sample_bytes(path, hint, n);
    size_t p = 4;
    for (uint16_t k = 0, packets = bytes_get_u16be(&s[0]); k < packets && p + 12 <= s.size(); ++k) {
      const uint16_t entries = bytes_get_u16be(&s[p + 10]);
      p += 12;
      std::vector<uint8_t> payload;
      for (uint16_t e = 0; e < entries && p + 16 <= s.size(); ++e, p += 16) {
        if (s[p] == 1) payload.insert(payload.end(), s.begin() + long(p + 2), s.begin() + long(p + 2 + s[p + 1]));
        if (s[p] == 2 && s[p + 1] == 0xFF) {  // bytes of the hint sample itself
          const uint32_t from = bytes_get_u32be(&s[p + 8]), length = bytes_get_u16be(&s[p + 2]);
          EXPECT_EQ(bytes_get_u32be(&s[p + 4]), n + 1);
          if (from + length <= s.size()) payload.insert(payload.end(), s.begin() + from, s.begin() + from + length);
        } else if (s[p] == 2) {
          std::vector<uint8_t> b = media_bytes(bytes_get_u32be(&s[p + 4]), bytes_get_u32be(&s[p + 8]),
                                               bytes_get_u16be(&s[p + 2]), bytes_get_u16be(&s[p + 12]));
          payload.insert(payload.end(), b.begin(), b.end());
        }
      }
      out.push_back(payload);
    }
  }
  return out;
}

// With streaming asked for, a JPEG and mu-law movie gets a hint track for each,
// which ffprobe lists; the mu-law packets put back together are the sound itself,
// and the movie still plays whole.
TEST_F(ExtrasE2E, HintTracksCarryTheMediaInPacketsTheServerCanSend) {
  const std::string out = out_ + "/hinted.mov";
  atom_walk::report w;
  ASSERT_NO_FATAL_FAILURE(run_hinted(out, FOUR_CC("jpeg"), FOUR_CC("ulaw"), &w));
  const atom_walk::track* video = track_of(w, "vide");
  const atom_walk::track* sound = track_of(w, "soun");
  const atom_walk::track* vhint = track_of(w, "hint", 0);
  const atom_walk::track* ahint = track_of(w, "hint", 1);
  ASSERT_TRUE(video && sound && vhint && ahint) << w.text();
  for (const atom_walk::track* h : {vhint, ahint}) {
    EXPECT_EQ(h->format, "rtp ");
    ASSERT_EQ(h->references.size(), 1u);
    EXPECT_EQ(h->references[0].first, "hint");
  }
  EXPECT_EQ(vhint->references[0].second, video->id);
  EXPECT_EQ(ahint->references[0].second, sound->id);
  EXPECT_EQ(vhint->media_scale, 90000u);
  // The server's session description lists the streams.
  std::string sdp;
  for (const auto& [type, body] : vhint->user_data)
    if (type == "hnti") sdp.assign(body.begin(), body.end());
  EXPECT_NE(sdp.find("m=video 0 RTP/AVP 26"), std::string::npos) << sdp;  // JPEG's payload type
  EXPECT_NE(sdp.find("a=control:trackID=" + std::to_string(vhint->id)), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find("streamid"), std::string::npos) << sdp;
  // Every frame is sent, its packets drawing on the frame's own bytes; the sound
  // comes back byte for byte.
  EXPECT_EQ(vhint->sample_sizes.size(), video->sample_sizes.size());
  size_t jpeg_bytes = 0;
  for (const auto& p : payloads(out, *vhint, *video)) {
    EXPECT_LE(p.size(), 1450u - 12u);
    EXPECT_GT(p.size(), 8u);  // the JPEG payload header and some scan data
    jpeg_bytes += p.size();
  }
  uint64_t frame_bytes = 0;
  for (uint32_t n : video->sample_sizes) frame_bytes += n;
  EXPECT_GT(double(jpeg_bytes), 0.8 * double(frame_bytes));
  std::vector<uint8_t> sent;
  for (const auto& p : payloads(out, *ahint, *sound)) {
    EXPECT_LE(p.size(), 1450u - 12u);
    sent.insert(sent.end(), p.begin(), p.end());
  }
  std::string pcm;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(out) + " -map 0:a:0 -c copy -f mulaw -", &pcm);
  ASSERT_FALSE(pcm.empty());
  EXPECT_EQ(sent.size(), pcm.size());
  size_t differ = 0;
  while (differ < std::min(sent.size(), pcm.size()) && sent[differ] == uint8_t(pcm[differ])) ++differ;
  EXPECT_EQ(differ, pcm.size()) << "the packets carry the sound; first difference at byte " << differ;
  std::string streams;
  test_env::run("ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 " + test_env::shell_quote(out),
                &streams);
  EXPECT_NE(streams.find("rtp"), std::string::npos) << streams;
  EXPECT_EQ(e2e::probe(out)["video.codec_name"], "mjpeg");
  EXPECT_NEAR(double(atom_walk::decoded_video_frames(out)), kSeconds * 25, 1.0);
}

// Cinepak has no packetiser: the movie keeps its Cinepak track without a hint
// track and the sound is hinted; the output is still whole and Done.
TEST_F(ExtrasE2E, ATrackWithoutAPacketiserStaysUnhinted) {
  const std::string out = out_ + "/cinepak.mov";
  atom_walk::report w;
  ASSERT_NO_FATAL_FAILURE(run_hinted(out, FOUR_CC("cvid"), FOUR_CC("alaw"), &w));
  const atom_walk::track* sound = track_of(w, "soun");
  const atom_walk::track* hint = track_of(w, "hint");
  ASSERT_TRUE(sound && hint && track_of(w, "vide")) << w.text();
  EXPECT_FALSE(track_of(w, "hint", 1));
  EXPECT_EQ(hint->references[0].second, sound->id);
  EXPECT_EQ(atom_walk::decode_problems(out), "");
}

// Frames of a file as rgb24 at w x h, every one decoded (the first video stream
// unless `map` says otherwise); `filter` picks or changes frames first.
std::vector<std::vector<uint8_t>> frames_of(const std::string& path, int w, int h, const std::string& map = "0:v:0",
                                            const std::string& filter = "") {
  std::string raw;
  const std::string vf = (filter.empty() ? "" : filter + ",") + "scale=" + std::to_string(w) + ":" + std::to_string(h);
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -map " + map + " -vsync 0 -vf " +
                    test_env::shell_quote(vf) + " -f rawvideo -pix_fmt rgb24 -",
                &raw);
  std::vector<std::vector<uint8_t>> out;
  const size_t n = size_t(w) * size_t(h) * 3;
  for (size_t at = 0; n && at + n <= raw.size(); at += n) out.emplace_back(raw.begin() + long(at), raw.begin() + long(at + n));
  return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && !a.empty() ? test_pattern::psnr(a, b.data(), b.size()) : -1.0;
}

// The high-quality track holds JPEG versions of the output's first and last frames
// in front of the compressed video, and the poster movie beside the output is the
// source's frame at the poster time, one JPEG frame in a flattened movie that keeps
// its poster; a file already named like the poster keeps its place.
TEST_F(ExtrasE2E, HighQualityFramesAndThePosterMovieShowTheSourceFrames) {
  const std::string out = out_ + "/hiq.mov";
  test_env::write_file(out_ + "/hiq-postr.mov", "someone else's file");
  const uint32_t src_scale = atom_walk::walk(src_).movie_scale;
  ASSERT_GT(src_scale, 0u);
  ASSERT_EQ(run(out,
                [&] {
                  g_curr_setting.set_video_codec(FOUR_CC("cvid"));
                  setting_set_enabled(9, 4, 1);
                  g_curr_setting.set_hiq_first(1);
                  g_curr_setting.set_hiq_last(1);
                  g_curr_setting.set_hiq_quality(100);
                  g_curr_setting.set_hiq_track(2);
                  setting_set_enabled(1, 9, 1);
                  g_curr_setting.set_poster_codec(FOUR_CC("jpeg"));
                  g_curr_setting.set_poster_codec_maker(FOUR_CC("appl"));
                  g_curr_setting.set_poster_quality(0x300);
                  g_curr_setting.set_poster_time(src_scale);  // one second in
                }),
            kStatusDone)
      << log_;
  atom_walk::report w = atom_walk::walk(out);
  ASSERT_TRUE(w.ok()) << w.text();
  EXPECT_EQ(atom_walk::decode_problems(out), "");
  const atom_walk::track* hiq = track_of(w, "vide", 0);
  const atom_walk::track* video = track_of(w, "vide", 1);
  ASSERT_TRUE(hiq && video) << w.text();
  EXPECT_EQ(hiq->name, "HiQualityTrack");
  EXPECT_EQ(hiq->layer, -1);
  EXPECT_EQ(hiq->format, "jpeg");
  EXPECT_EQ(video->format, "cvid");
  ASSERT_EQ(hiq->sample_sizes.size(), 2u);
  const int W = int(video->width), H = int(video->height);
  // Each JPEG sample of the track, decoded on its own.
  std::vector<std::vector<uint8_t>> hq;
  for (size_t n = 0; n < 2; ++n) {
    const std::vector<uint8_t> jpeg = atom_walk::sample_bytes(out, *hiq, n);
    const std::string file = out_ + "/hq" + std::to_string(n) + ".jpg";
    test_env::write_file(file, std::string(jpeg.begin(), jpeg.end()));
    const auto f = frames_of(file, W, H);
    ASSERT_EQ(f.size(), 1u) << n;
    hq.push_back(f[0]);
  }
  const auto first = frames_of(src_, W, H, "0:v:0", "select=eq(n\\,0)");
  const auto last = frames_of(src_, W, H, "0:v:0", "select=eq(n\\,49)");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_GE(psnr(hq[0], first[0]), 28.0);
  EXPECT_GE(psnr(hq[1], last[0]), 28.0);
  EXPECT_GT(psnr(hq[0], first[0]), psnr(hq[0], last[0]) + 3.0);
  EXPECT_GT(psnr(hq[1], last[0]), psnr(hq[1], first[0]) + 3.0);

  EXPECT_EQ(test_env::read_file(out_ + "/hiq-postr.mov"), "someone else's file");
  const std::string poster = out_ + "/hiq-postr1.mov";
  atom_walk::report pw = atom_walk::walk(poster);
  ASSERT_TRUE(pw.ok()) << pw.text();
  ASSERT_GE(pw.atoms.size(), 2u);
  EXPECT_EQ(pw.atoms[0].type, "moov") << pw.text();
  EXPECT_FALSE(test_env::exists(poster + ".#res"));
  ASSERT_EQ(pw.track_list.size(), 1u);
  EXPECT_EQ(pw.track_list[0].format, "jpeg");
  EXPECT_EQ(pw.track_list[0].sample_sizes.size(), 1u);
  EXPECT_EQ(pw.track_list[0].media_duration, 30u);
  EXPECT_EQ(pw.poster_time, 0u);
  const auto pf = frames_of(poster, W, H);
  const auto at_poster = frames_of(src_, W, H, "0:v:0", "select=eq(n\\,25)");
  ASSERT_EQ(pf.size(), 1u);
  ASSERT_EQ(at_poster.size(), 1u);
  EXPECT_GE(psnr(pf[0], at_poster[0]), 28.0);
  EXPECT_GT(psnr(pf[0], at_poster[0]), psnr(pf[0], first[0]) + 3.0);
}

// An MPEG-4 video and AAC movie made from an AVI the program did not make (MPEG-4
// video, MP3 sound): each frame's packets put back together are the frame, and the
// AAC packets' access units, read by their headers, are the sound's samples in
// order, several to a packet.
TEST_F(ExtrasE2E, MpegFourVideoAndAacPacketsCarryEveryFrameAndAccessUnit) {
  const std::string avi = folder_.scratch() + "/clip.avi";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi "
                          "-i sine=frequency=440:sample_rate=44100 -t 2 -c:v mpeg4 -c:a libmp3lame " +
                          test_env::shell_quote(avi)),
            0);
  const std::string out = out_ + "/mp4v.mov";
  atom_walk::report w;
  ASSERT_NO_FATAL_FAILURE(run_hinted(out, FOUR_CC("mp4v"), FOUR_CC("mp4a"), &w, avi));
  EXPECT_EQ(atom_walk::decode_problems(out), "");
  const atom_walk::track* video = track_of(w, "vide");
  const atom_walk::track* sound = track_of(w, "soun");
  const atom_walk::track* vhint = track_of(w, "hint", 0);
  const atom_walk::track* ahint = track_of(w, "hint", 1);
  ASSERT_TRUE(video && sound && vhint && ahint) << w.text();
  EXPECT_EQ(video->format, "mp4v");
  EXPECT_EQ(sound->format, "mp4a");
  // Video: one hint sample a frame, whose packets joined are the frame.
  ASSERT_EQ(vhint->sample_sizes.size(), video->sample_sizes.size());
  for (size_t n = 0; n < vhint->sample_sizes.size(); ++n) {
    atom_walk::track one = *vhint;
    one.sample_offsets = {vhint->sample_offsets[n]};
    one.sample_sizes = {vhint->sample_sizes[n]};
    std::vector<uint8_t> joined;
    for (const auto& p : payloads(out, one, *video)) joined.insert(joined.end(), p.begin(), p.end());
    ASSERT_EQ(joined, atom_walk::sample_bytes(out, *video, n)) << "frame " << n;
  }
  // Sound: access units of 13-bit sizes (mpeg4-generic, AAC-hbr) in order.
  std::vector<uint8_t> units, samples;
  size_t packets_with_several = 0;
  for (const auto& p : payloads(out, *ahint, *sound)) {
    ASSERT_GE(p.size(), 4u);
    const size_t header_bits = bytes_get_u16be(p.data());
    const size_t count = header_bits / 16, data = 2 + header_bits / 8;
    packets_with_several += count > 1;
    size_t at = data;
    for (size_t k = 0; k < count; ++k) {
      const size_t size = bytes_get_u16be(p.data() + 2 + 2 * k) >> 3;
      ASSERT_LE(at + size, p.size());
      units.insert(units.end(), p.begin() + long(at), p.begin() + long(at + size));
      at += size;
    }
  }
  for (size_t n = 0; n < sound->sample_sizes.size(); ++n) {
    const std::vector<uint8_t> b = atom_walk::sample_bytes(out, *sound, n);
    samples.insert(samples.end(), b.begin(), b.end());
  }
  EXPECT_GT(packets_with_several, 0u);
  EXPECT_EQ(units.size(), samples.size());
  EXPECT_TRUE(units == samples) << "the access units are the sound's samples";
}

// Set Poster Frame keeps the Source window's time with the setting and the item;
// Go To Poster Frame brings the controller back to it from elsewhere.
TEST_F(ExtrasE2E, ThePosterFrameCommandsKeepAndFindTheTime) {
  TimeValue half = 0, back = -1;
  SInt32 stored = -1;
  UInt32 in_setting = 0;
  std::vector<e2e::step> steps = {
      {"the file is a batch item", [] { return batch_item_count() == 1; }},
      e2e::act("open the source",
               [] {
                 win_process_select_row(1, 0);
                 win_process_open_selected(1);
               }),
      {"the Source window is shown", [] { return win_in_window() != nullptr && g_win_in.controller; }},
      e2e::act("set the poster frame half-way, then look elsewhere and go back to it",
               [&] {
                 MovieController mc = g_win_in.controller;
                 Movie m = MCGetMovie(mc);
                 half = GetMovieDuration(m) / 2;
                 TimeRecord t{half, GetMovieTimeScale(m), nullptr};
                 MCDoAction(mc, mcActionGoToTime, &t);
                 menu_edit_cmd(20);
                 in_setting = g_curr_setting.poster_time();
                 batch_get_poster_time(0, &stored);
                 TimeRecord zero{0, GetMovieTimeScale(m), nullptr};
                 MCDoAction(mc, mcActionGoToTime, &zero);
                 g_curr_setting.set_poster_time(0);
                 menu_edit_cmd(21);
                 TimeScale scale = 0;
                 back = MCGetCurrentTime(mc, &scale);
               }),
  };
  EXPECT_EQ(e2e::run_program({src_}, steps, 120), 0);
  EXPECT_GT(half, 0);
  EXPECT_EQ(in_setting, UInt32(half));
  EXPECT_EQ(stored, half);
  EXPECT_EQ(back, half);
  EXPECT_EQ(g_curr_setting.poster_time(), UInt32(half));
}

}  // namespace
