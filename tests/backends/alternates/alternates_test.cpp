// Alternates: names and letters, the default's score and the standard codecs, the
// order of the reference record, the record itself read back by a walk of our
// own, the ReadMe, the web page's line and the one-frame movie builder.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "backends/other/still_in.h"
#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_media_web.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

// Builds an entry with all else zero. The rate is switched on only when it is not 0, so rate 0
// stands for an alternate that asks for no speed.
alternate_entry entry(UInt32 rate, bool streaming = false) {
  alternate_entry e{};
  e.data_rate = rate;
  e.data_rate_on = rate != 0;
  e.streaming = streaming;
  return e;
}

// Names are asked for one at a time in list order, since an entry's letter depends on the entries
// before it. With a speed, the first has no letter and the next ones start at a: m_56K, m_56Ka,
// m_56Kb. With neither speed nor rate, the first already takes a.
TEST(AlternateNames, LettersTellAlternatesOfOneSpeedApart) {
  struct row {
    const char* what;
    std::vector<std::pair<UInt32, UInt32>> speeds;  // (speed, data rate)
    // May be shorter than the speeds, or empty: entries past its end count as not streaming.
    std::vector<bool> streaming;
    std::vector<std::string> names;
  };
  // In the last row the third entry, second of its rate, would be m_a, but the second entry holds
  // that name, so it takes m_b; this in turn moves the fourth from m_b to m_c. In the streaming
  // row both entries share one count although only the first carries _S.
  const row rows[] = {
      {"four 56K", {{3, 5600}, {3, 5600}, {3, 5600}, {3, 5600}}, {}, {"m_56K.mov", "m_56Ka.mov", "m_56Kb.mov", "m_56Kc.mov"}},
      {"no speed", {{0, 0}, {0, 0}, {0, 0}}, {}, {"m_a.mov", "m_b.mov", "m_c.mov"}},
      {"mixed", {{1, 1400}, {6, 2147483647}, {1, 1400}, {0, 0}}, {}, {"m_144.mov", "m_LAN.mov", "m_144a.mov", "m_a.mov"}},
      {"streaming", {{3, 5600}, {3, 5600}}, {true, false}, {"m_56K_S.mov", "m_56Ka.mov"}},
      // Made 1400 by "best default" with no speed of its own: its name would be taken.
      {"a name taken twice", {{0, 1400}, {0, 0}, {0, 1400}, {0, 0}}, {}, {"m_.mov", "m_a.mov", "m_b.mov", "m_c.mov"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<alternate_entry> e;
    for (size_t i = 0; i < r.speeds.size(); ++i)
      e.push_back(entry(r.speeds[i].second, i < r.streaming.size() && r.streaming[i]));
    for (size_t i = 0; i < e.size(); ++i) {
      const std::string name = multi_movie_entry_name("m", e.data(), int(i), r.speeds[i].first);
      // The name is stored before the next turn, so the following call finds it among the names
      // already given.
      std::snprintf(e[i].name, sizeof e[i].name, "%s", name.c_str());
      EXPECT_EQ(name, r.names[i]);
    }
  }
}

// Goes through every index an alternate can have, because two equal letters would give two files
// of one speed the same name.
TEST(AlternateNames, LettersAreLettersAndDigitsOnlyAndNeverRepeat) {
  std::map<std::string, int> seen;
  for (int n = 0; n < kAlternatesMax; ++n) {
    const std::string l = multi_movie_letter(n);
    for (char c : l) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << n;
    // The old count is compared before it goes up: 0 at the first sight of a letter, 1 or more at
    // a repeat.
    EXPECT_EQ(seen[l]++, 0) << l;
  }
  // Indexes 0 to 25 give a to z, digits begin at 26, and a negative index falls back to a.
  EXPECT_EQ(multi_movie_letter(0), "a");
  EXPECT_EQ(multi_movie_letter(25), "z");
  EXPECT_EQ(multi_movie_letter(26), "0");
  EXPECT_EQ(multi_movie_letter(-3), "a");
}

TEST(AlternateNames, FolderNamesFromTheSource) {
  // A short ending is dropped, but .longext is too long to count as one and stays. Other
  // characters than letters and digits become one underscore each, so the six characters of ../../
  // give six underscores and no path can leave its folder. The last row is cut to 26 characters.
  const std::pair<const char*, const char*> rows[] = {
      {"clip.mov", "clip"},
      {"My Holiday (2).mp4", "My_Holiday__2_"},
      {"a.b.c", "a_b"},
      {"name.longext", "name_longext"},
      {"../../etc/passwd", "______etc_passwd"},
      {"A very long source movie name indeed.mov", "A_very_long_source_movie_n"},
  };
  for (const auto& [leaf, clean] : rows) EXPECT_EQ(multi_movie_clean_name(leaf), clean) << leaf;
}

// The expected scores follow a sum: ten for each step of connection speed, plus ten less the
// quality, with much larger amounts for a language (100) and for a single platform (1000). Each
// part counts only while its panel is on.
TEST(AlternateDefault, ScoresPreferTheLeastDemandingAlternate) {
  struct row {
    const char* what;
    std::map<int, bool> on;  // panel of group 10 -> on
    UInt32 platform, speed, quality;
    SInt32 score;
  };
  // Worked through: speed 1 with quality 5 gives 10 + 5 = 15, and cross-platform adds nothing.
  // Speed 3 with quality 10 gives 30 + 0. In the last row the speed panel is off, so speed 6 is
  // ignored and quality 7 leaves 3.
  const row rows[] = {
      {"nothing asked", {}, 0, 0, 0, 0},
      {"cross-platform 14.4 quality 5", {{1, true}, {3, true}, {4, true}}, 1, 1, 5, 15},
      {"56K quality 10", {{1, true}, {4, true}}, 0, 3, 10, 30},
      {"Mac OS only", {{3, true}}, 2, 0, 0, 1000},
      {"a language", {{2, true}}, 0, 0, 0, 100},
      {"speed off is not counted", {{4, true}}, 0, 6, 7, 3},
  };
  for (const row& r : rows) {
    setting_record s{};
    s.set_alt_platform(r.platform);
    s.set_alt_connection_speed(r.speed);
    s.set_alt_quality(r.quality);
    // Static, so that the lambda can reach the row's map without a capture; a lambda with captures
    // could not become a plain function pointer. It is set anew for each row.
    static const std::map<int, bool>* on = nullptr;
    on = &r.on;
    // A panel missing from the map counts as off, and groups other than 10 are off altogether.
    auto enabled = [](const setting_record&, int g, int p) { return g == 10 && on->count(p) && on->at(p); };
    EXPECT_EQ(multi_movie_score(s, enabled), r.score) << r.what;
  }
}

// One codec outside the standard set is enough to rule an alternate out, in whichever slot it
// stands: the failing rows put it in the picture, sound and media type slots in turn. A census
// with nothing in it passes.
TEST(AlternateDefault, OnlyStandardCodecsMakeADefault) {
  struct row {
    std::vector<const char*> slots;  // 9 census slots ("" for 0)
    bool standard;
  };
  const row rows[] = {
      {{"cvid", "", "", "ima4", "", "", "vide", "soun", ""}, true},
      {{"jpeg", "rle ", "", "twos", "sowt", "", "text", "", ""}, true},
      {{"", "", "", "", "", "", "", "", ""}, true},
      {{"SVQ1", "", "", "ima4", "", "", "", "", ""}, false},
      {{"cvid", "", "", "QDM2", "", "", "", "", ""}, false},
      {{"cvid", "", "", "", "", "", "MPEG", "", ""}, false},
      {{"cvid", "", "avc1", "", "", "", "", "", ""}, false},
  };
  for (const row& r : rows) {
    UInt32 census[9] = {};
    // Codes are read as four big-endian bytes, so a name needs its full four characters, as in
    // "rle " with the trailing space. An empty string becomes 0, an unused slot.
    for (int k = 0; k < 9; ++k) census[k] = *r.slots[k] ? bytes_get_u32be(r.slots[k]) : 0;
    EXPECT_EQ(multi_movie_standard_codecs(census), r.standard) << r.slots[0] << " " << r.slots[3];
  }
}

// The sort key is the sum of rate and quality, smallest first: 14 has 1400, 14hq has 1400 + 100 =
// 1500, and 28 has 2800 + 5 = 2805. The entry without any requirement has 0 and so leads the list.
TEST(AlternateRecord, EntriesSortByRatePlusQuality) {
  struct row {
    UInt32 rate;
    SInt16 quality;
    const char* name;
  };
  const row in[] = {{2147483647, 0, "lan"}, {2800, 5, "28"}, {1400, 0, "14"}, {1400, 100, "14hq"}, {0, 0, "none"}};
  // The record is global and shared with the other tests, so it is emptied before this one counts
  // its entries up from 0.
  g_alternates = alternates_record{};
  for (const row& r : in) {
    alternate_entry& e = g_alternates.entries[g_alternates.count++];
    e.data_rate = r.rate;
    e.quality = r.quality;
    std::snprintf(e.name, sizeof e.name, "%s", r.name);
  }
  multi_movie_sort_entries();
  std::vector<std::string> order;
  // Reading back the names shows that whole entries were moved, not just their keys.
  for (int i = 0; i < g_alternates.count; ++i) order.push_back(g_alternates.entries[i].name);
  EXPECT_EQ(order, (std::vector<std::string>{"none", "14", "14hq", "28", "lan"}));
}

// An atom as a walk of our own sees it: type, data and children.
struct atom {
  std::string type;
  // The payload without the eight bytes of size and type.
  std::vector<uint8_t> data;
  // Filled only as deep as the walk was asked to go; below that the payload stays as raw bytes.
  std::vector<atom> children;
};

// Reads n bytes as a run of atoms, each a big-endian size that includes its eight header bytes, a
// type and a payload. Answers false when the sizes do not fill the range exactly; atoms read up to
// then stay in the output. An empty range is a valid run of none.
bool walk(const uint8_t* p, size_t n, int depth, std::vector<atom>* out) {
  size_t at = 0;
  while (at < n) {
    if (n - at < 8) return false;
    const uint32_t size = bytes_get_u32be(p + at);
    // A size below 8 would make the subtraction for the payload wrap around, and a size of 0 would
    // keep the loop in place for good.
    if (size < 8 || size > n - at) return false;
    atom a;
    a.type.assign(reinterpret_cast<const char*>(p + at + 4), 4);
    a.data.assign(p + at + 8, p + at + size);
    // Depth counts the levels still to open. Started with 2, the walk opens rmra and then rmda,
    // and takes the atoms inside rmda as leaves, whose payload is not itself made of atoms.
    if (depth > 0 && !walk(p + at + 8, size - 8, depth - 1, &a.children)) return false;
    out->push_back(a);
    at += size;
  }
  return true;
}

// Reads the address of a data reference: four bytes of flags, four of type, a length at offset 8,
// then the text. The length counts the closing zero, so clip_a.mov is stored with length 11 in 23
// bytes of data, and n - 1 drops the zero again.
std::string url(const atom& rdrf) {
  EXPECT_GE(rdrf.data.size(), 12u);
  const uint32_t n = bytes_get_u32be(rdrf.data.data() + 8);
  EXPECT_EQ(rdrf.data.size(), 12u + n);
  EXPECT_EQ(rdrf.data.back(), 0);
  return std::string(reinterpret_cast<const char*>(rdrf.data.data() + 12), n - 1);
}

// The child types in file order, duplicates included, so that one comparison checks presence,
// number and order.
std::vector<std::string> types(const atom& a) {
  std::vector<std::string> t;
  for (const atom& c : a.children) t.push_back(c.type);
  return t;
}

// Builds the reference record from three entries, one asking for everything, one for nothing and
// one that is the master itself, then reads the bytes back with the walk above instead of the
// program's own code.
TEST(AlternateRecord, DescriptorsCarryEachRequirementInOrder) {
  g_alternates = alternates_record{};
  // An entry whose name equals this leaf is the default held in the master file; its reference is
  // then flagged as the movie itself.
  g_alternates.master_leaf = "clip_MSTR.mov";
  const bool folder_pref = g_prefs.alt_folder_in_path;
  // With this preference on, a folder named clip is expected between the custom path and the file
  // name.
  g_prefs.alt_folder_in_path = 1;
  auto add = [](const char* name) -> alternate_entry& {
    alternate_entry& e = g_alternates.entries[g_alternates.count++];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
  };
  alternate_entry& lan = add("clip_LAN.mov");  // everything asked
  // Video codec, sound format and MPEG media each turn into an rmcd atom of their own, in this
  // order.
  lan.video_codec = FOUR_CC("SVQ1");
  lan.sound_format = FOUR_CC("QDM2");
  lan.mpeg = FOUR_CC("MPEG");
  lan.platform_on = 1, lan.platform = 2;
  lan.data_rate_on = 1, lan.data_rate = 2147483647;
  lan.cpu_on = 1, lan.cpu_power = 300;
  lan.quality_on = 1, lan.quality = -1;
  lan.language_on = 1, lan.language = 2;
  lan.quicktime_version_on = 1, lan.quicktime_version = 4;
  // The rating is switched on, yet the expected list has no atom for it: its ten atoms are all
  // accounted for by the other requirements.
  lan.rating_on = 1, lan.rating_value = 7;
  lan.custom_path_on = 1;
  std::snprintf(lan.custom_path, sizeof lan.custom_path, "rtsp://media.example/my clips/");
  alternate_entry& bare = add("clip_a.mov");  // nothing asked
  bare.platform_on = 1, bare.platform = 1;     // cross-platform: no atom
  alternate_entry& def = add("clip_MSTR.mov");  // the default, inside the master
  def.data_rate_on = 1, def.data_rate = 1400;
  def.video_codec = FOUR_CC("cvid");
  Handle h = nullptr;
  ASSERT_EQ(multi_movie_build_ref_atoms(&h), noErr);
  // Put back as soon as the record is built, as the checks below no longer depend on the
  // preference.
  g_prefs.alt_folder_in_path = folder_pref;
  std::vector<atom> root;
  // The walk copies every payload, so the handle can be disposed of right after it.
  ASSERT_TRUE(walk(reinterpret_cast<const uint8_t*>(*h), size_t(GetHandleSize(h)), 2, &root));
  DisposeHandle(h);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].type, "rmra");
  const std::vector<atom>& d = root[0].children;
  // Three entries give four descriptors, because a fallback pointing at the master comes first;
  // entry k is therefore at index k + 1.
  ASSERT_EQ(d.size(), 4u);
  for (const atom& a : d) EXPECT_EQ(a.type, "rmda");

  // The fallback: this file, 1400, quality 0.
  EXPECT_EQ(types(d[0]), (std::vector<std::string>{"rdrf", "rmdr", "rmqu"}));
  // The flags word is 1 when the reference means the file that holds it, and 0 for another file,
  // as in the next descriptor.
  EXPECT_EQ(bytes_get_u32be(d[0].children[0].data.data()), 1u);
  EXPECT_EQ(url(d[0].children[0]), "clip_MSTR.mov");
  EXPECT_EQ(bytes_get_u32be(d[0].children[1].data.data() + 4), 1400u);

  EXPECT_EQ(types(d[1]), (std::vector<std::string>{"rdrf", "rmcd", "rmcd", "rmcd", "rmvc", "rmdr", "rmcs", "rmqu",
                                                   "rmla", "rmvc"}));
  const std::vector<atom>& c = d[1].children;
  EXPECT_EQ(bytes_get_u32be(c[0].data.data()), 0u);
  EXPECT_EQ(bytes_get_u32be(c[0].data.data() + 4), FOUR_CC("url "));
  // The space in the typed path is escaped, while the scheme's colon and the slashes stay as they
  // are. The path already ends in a slash and no second one is added.
  EXPECT_EQ(url(c[0]), "rtsp://media.example/my%20clips/clip/clip_LAN.mov");
  const std::pair<const char*, const char*> components[] = {{"imdc", "SVQ1"}, {"sdec", "QDM2"}, {"mhlr", "MPEG"}};
  // Component type at offset 4 and subtype at offset 8: the type tells a picture decompressor, a
  // sound decompressor and a media handler apart, the subtype is the codec from the entry.
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(c[1 + k].data.size(), 28u);
    EXPECT_EQ(bytes_get_u32be(c[1 + k].data.data() + 4), bytes_get_u32be(components[k].first));
    EXPECT_EQ(bytes_get_u32be(c[1 + k].data.data() + 8), bytes_get_u32be(components[k].second));
  }
  ASSERT_EQ(c[4].data.size(), 18u);
  EXPECT_EQ(bytes_get_u32be(c[4].data.data() + 4), FOUR_CC("proc"));
  // The platform setting 2 is written as the value 1 here, so the number in the setting is not
  // copied as it stands.
  EXPECT_EQ(bytes_get_u32be(c[4].data.data() + 8), 1u);
  EXPECT_EQ(bytes_get_u32be(c[5].data.data() + 4), 2147483647u);
  // Four bytes of flags and a 16-bit power, without padding.
  ASSERT_EQ(c[6].data.size(), 6u);
  EXPECT_EQ(bytes_get_u16be(c[6].data.data() + 4), 300);
  ASSERT_EQ(c[7].data.size(), 4u);
  // The quality atom has no flags, just a signed 32-bit number. Quality -1 is widened from 16 bits
  // with its sign; without that it would read as 65535.
  EXPECT_EQ(bytes_get_u32be(c[7].data.data()), 0xFFFFFFFFu);
  EXPECT_EQ(bytes_get_u16be(c[8].data.data() + 4), 2);
  EXPECT_EQ(bytes_get_u32be(c[9].data.data() + 4), FOUR_CC("qtim"));
  // Version 4 goes into the top byte of the word.
  EXPECT_EQ(bytes_get_u32be(c[9].data.data() + 8), 0x04000000u);

  // A switched-on platform of 1 asks for nothing, so this descriptor holds its reference alone.
  EXPECT_EQ(types(d[2]), (std::vector<std::string>{"rdrf"}));
  EXPECT_EQ(url(d[2].children[0]), "clip_a.mov");
  // No rmqu here, since this entry's quality is off; the fallback descriptor carries one in any
  // case.
  EXPECT_EQ(types(d[3]), (std::vector<std::string>{"rdrf", "rmcd", "rmdr"}));
  EXPECT_EQ(bytes_get_u32be(d[3].children[0].data.data()), 1u) << "the default is this file";
  EXPECT_EQ(url(d[3].children[0]), "clip_MSTR.mov");
}

// A failed append disposes of the block and clears the caller's handle, so a half-written record
// cannot be used by mistake. Later appends to the cleared handle fail with the same error, which
// lets a caller check once at the end.
TEST(AlternateRecord, ABlockThatCannotGrowIsGone) {
  Handle h = nullptr;
  ASSERT_EQ(ref_atom_new(&h), noErr);
  Size at = 0;
  ASSERT_EQ(ref_atom_append(&h, 0, FOUR_CC("rmra"), 0, nullptr, &at), noErr);
  // One terabyte (2 to the 40th), a size the memory manager is expected to refuse.
  EXPECT_EQ(ref_atom_append(&h, 0, FOUR_CC("rmda"), Size(1) << 40, nullptr, &at), memFullErr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ref_atom_append(&h, 0, FOUR_CC("rmda"), 0, nullptr, &at), memFullErr);
}

// Compares the whole text, so the order of sections, the order of lines and the blank lines all
// count. Only requirements that are on get a line.
TEST(AlternateReadMe, EntriesGoToTheirSections) {
  g_alternates = alternates_record{};
  g_alternates.master_leaf = "clip_MSTR.mov";
  alternate_entry& a = g_alternates.entries[g_alternates.count++];
  std::snprintf(a.name, sizeof a.name, "clip_144.mov");
  a.data_rate_on = 1, a.data_rate = 1400;
  a.language_on = 1, a.language = 1;
  a.platform_on = 1, a.platform = 2;
  alternate_entry& s = g_alternates.entries[g_alternates.count++];
  std::snprintf(s.name, sizeof s.name, "clip_T1_S.mov");
  s.streaming = 1;
  s.quality_on = 1, s.quality = 3;
  s.custom_path_on = 1;
  // The line break inside the typed path must come out as two question marks; otherwise the path
  // could start a line of its own in the ReadMe.
  std::snprintf(s.custom_path, sizeof s.custom_path, "rtsp://x/\r\nInjected: yes/");
  const bool folder_pref = g_prefs.alt_folder_in_path;
  // Switched off here, so the explicit path is the typed folder followed directly by the file
  // name.
  g_prefs.alt_folder_in_path = 0;
  const std::string text = multi_movie_readme_text();
  g_prefs.alt_folder_in_path = folder_pref;
  EXPECT_EQ(text,
            "Progressive Download Movie Alternates in Upload to HTTP Server folder\r\n\r\n"
            "Master Movie (embed this in your web page): clip_MSTR.mov\r\n\r\n"
            "Name: clip_144.mov\r\nConnection required: 14.4 Modem\r\nLanguage: French\r\n"
            "Target Platform: Mac OS Only\r\n\r\n\r\n"
            "Streaming Movie Alternates in Upload to Streaming Server folder\r\n\r\n"
            "Name: clip_T1_S.mov\r\nQuality: 3\r\n"
            "Movie's explicit path is: rtsp://x/??Injected: yes/clip_T1_S.mov\r\n\r\n\r\n");
}

TEST(WebPage, OneLineEmbedsTheMovie) {
  // The panel list is global and may have been filled by another test; registering is done only
  // when it is empty.
  if (g_panel_list.count == 0) panel_list_register_all();
  struct row {
    const char* what;
    bool controller, autoplay, loop, visual;
    SInt16 height, width;
    const char* leaf;
    const char* line;  // up to the plug-in page
  };
  // A controller adds 16 to the height, so 240 becomes 256. Sound alone has no size of its own:
  // with a controller it gets 240 by 16, without one 0 by 0. In the last name the quotes, spaces,
  // ampersand and angle brackets are percent-escaped, so the attribute ends where it should.
  const row rows[] = {
      {"the example", true, true, false, true, 240, 320, "clip.mov",
       "<EMBED SRC=\"clip.mov\" WIDTH=320 HEIGHT=256 AUTOPLAY=true CONTROLLER=true LOOP=false "},
      {"sound with a controller", true, false, true, false, 0, 0, "song.mov",
       "<EMBED SRC=\"song.mov\" WIDTH=240 HEIGHT=16 AUTOPLAY=false CONTROLLER=true LOOP=true "},
      {"sound without", false, false, false, false, 0, 0, "song.mov",
       "<EMBED SRC=\"song.mov\" WIDTH=0 HEIGHT=0 AUTOPLAY=false CONTROLLER=false LOOP=false "},
      {"a name that could end the attribute", false, true, false, true, 120, 160, "a\" onload=\"x&y <b>.mov",
       "<EMBED SRC=\"a%22%20onload=%22x%26y%20%3Cb%3E.mov\" WIDTH=160 HEIGHT=120 AUTOPLAY=true CONTROLLER=false "
       "LOOP=false "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Cleared first, so that no switch is carried over from the row before.
    g_proc_setting = setting_record{};
    g_proc_setting.set_html_controller(r.controller);
    g_proc_setting.set_html_autoplay(r.autoplay);
    g_proc_setting.set_html_loop(r.loop);
    setting_set_enabled(1, 7, 0);
    setting_set_enabled(1, 9, 0);
    g_media.has_visual = r.visual;
    const std::string line = qt_media_html_text(r.leaf, r.height, r.width, false);
    EXPECT_EQ(line.substr(0, std::strlen(r.line)), r.line);
    // The text after the expected start is compared over the 13 characters of the attribute's
    // name, equals sign and opening quote; the address itself is left open.
    EXPECT_EQ(line.substr(std::strlen(r.line), 13), "PLUGINSPAGE=\"");
    EXPECT_EQ(line.back(), '>');
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

TEST(WebPage, EscapesForUrlsAndHtml) {
  EXPECT_EQ(multi_movie_url_escape("rtsp://h:554/a b/c.mov"), "rtsp://h:554/a%20b/c.mov");
  // The percent sign is escaped too, so text that is already escaped would be escaped a second
  // time.
  EXPECT_EQ(multi_movie_url_escape("x#y?z%\"<>"), "x%23y%3Fz%25%22%3C%3E");
  EXPECT_EQ(qt_media_html_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
}

// A 32 x 24 picture compressed as JPEG, the kind of image the builder is given.
bool jpeg_image(Handle* data, ImageDescriptionHandle* desc) {
  GWorldPtr w = nullptr;
  const Rect r{0, 0, 24, 32};
  if (NewGWorld(&w, 32, &r, nullptr, nullptr, 0) != noErr) return false;
  PixMapHandle pm = GetGWorldPixMap(w);
  int32_t max = 0;
  // The largest possible size is asked for first, because the compressor writes into the buffer
  // without growing it.
  bool ok = GetMaxCompressionSize(pm, &r, 32, 0x300, FOUR_CC("jpeg"), nullptr, &max) == noErr;
  *data = NewHandle(max);
  *desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  // Skipped when the size could not be found. The description handle starts empty and is given its
  // size by the compressor.
  ok = ok && CompressImage(pm, &r, 0x300, FOUR_CC("jpeg"), *desc, **data) == noErr;
  DisposeGWorld(w);
  return ok;
}

TEST(OneFrameMovie, FileInMemoryAndFlattened) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  test_env::ProgramFolder env;
  // Kind 0 leaves an ordinary movie file, kind 1 asks for a flattened one in place of an existing
  // file, and kind 2 passes no file and gets the movie back in memory.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Handle data = nullptr;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_TRUE(jpeg_image(&data, &desc));
    const std::string path = env.scratch() + "/frame" + std::to_string(kind) + ".mov";
    FSSpec spec{};
    fspath_set(&spec, path);
    // The path is already occupied by other bytes, which the finished movie has to replace.
    if (kind == 1) test_env::write_file(path, "an image that becomes a movie");
    Movie m = nullptr;
    ASSERT_EQ(multi_movie_image_to_movie(kind == 2 ? nullptr : &spec, data, desc, kind != 0, kind == 2 ? &m : nullptr),
              noErr);
    if (kind == 2) {
      ASSERT_NE(m, nullptr);
      // One frame lasts 30/600 of a second. It is scaled to the movie's own time scale: 30 units
      // at 600, 50 at 1000.
      EXPECT_EQ(GetMovieDuration(m), TimeValue(30 * GetMovieTimeScale(m) / 600));
      Movie flat = FlattenMovieData(m, flattenAddMovieToDataFork, &spec, FOUR_CC("TVOD"), 0,
                                    createMovieFileDeleteCurFile);
      ASSERT_NE(flat, nullptr);
      DisposeMovie(flat);
      DisposeMovie(m);
      // Released last, after the flattened copy and the movie built on this media are both gone.
      multi_movie_free_image_media();
    }
    // Kinds 1 and 2 leave a flat file at this path, ready to probe; kind 0 sets another one below.
    std::string probe_path = path;
    if (kind == 0) {
      // A movie file keeps its movie in the resource fork: read it back through the
      // Movie Toolbox and flatten it for ffprobe.
      SInt16 ref = 0;
      ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdPerm), noErr);
      ASSERT_EQ(NewMovieFromFile(&m, ref, nullptr, nullptr, 0, nullptr), noErr);
      CloseMovieFile(ref);
      EXPECT_EQ(GetMovieDuration(m), TimeValue(30 * GetMovieTimeScale(m) / 600));
      probe_path = env.scratch() + "/flat0.mov";
      FSSpec flat_spec{};
      fspath_set(&flat_spec, probe_path);
      Movie flat = FlattenMovieData(m, flattenAddMovieToDataFork, &flat_spec, FOUR_CC("TVOD"), 0,
                                    createMovieFileDeleteCurFile);
      ASSERT_NE(flat, nullptr);
      DisposeMovie(flat);
      DisposeMovie(m);
    }
    std::string out;
    // The frames are decoded and counted, so the check covers the picture data as well as the
    // headers.
    ASSERT_EQ(test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                test_env::shell_quote(probe_path),
                            &out),
              0);
    EXPECT_EQ(out, "mjpeg,32,24,1\n");
    EXPECT_FALSE(test_env::exists(env.scratch() + "/.frame" + std::to_string(kind) + ".mov.movie")) << "work file left";
  }
}

// The fallback movie by the preferences' choice, merged into a master that holds
// only its reference record: the picture's codec and size as ffprobe reads them in
// the master, and no "Default.mov" left beside it.
TEST(FallbackMovie, ThePreferencesChooseThePicture) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  test_qt_app();
  still_init();  // the graphics importers that draw the default image
  test_env::ProgramFolder env;
  const std::string image = env.scratch() + "/picture.png";
  // A size unlike the blank frame's 320 by 240, so the probe can tell which picture went into the
  // master.
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=200x100:duration=1 -frames:v 1 " +
                          test_env::shell_quote(image)),
            0);
  struct row {
    const char* what;
    int16_t mode;
    bool alias;
    OSErr result;
    const char* probe;  // codec,width,height of the master's picture; "" when it fails
  };
  // A kind without a case of its own (7) gives the same blank frame as 3. The chosen image keeps
  // its 200 by 100 size. The last row has no alias, so loading fails and the error has already
  // been shown to the user.
  const row rows[] = {
      {"a blank frame", 3, false, noErr, "mjpeg,320,240"},
      {"any other value", 7, false, noErr, "mjpeg,320,240"},
      {"the fallback text", 2, false, noErr, "qtrle,240,180"},
      {"the default image", 4, true, noErr, "mjpeg,200,100"},
      {"no default image chosen", 1, false, kErrReported, ""},
  };
  // The preferences are global; the whole record is copied here and put back after the last row.
  const prefs_record saved = g_prefs;
  g_prefs_default_image = nullptr;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> reports;
    // The hook is a plain function pointer and cannot capture, so it finds the row's list through
    // this static.
    static std::vector<std::string>* sink = nullptr;
    sink = &reports;
    report_hooks h{};
    h.message_box = [](const char* text, const char*) { sink->push_back(text); };
    report_set_hooks(&h);
    // Resets every preference first; the kind must be set after this or it would be overwritten.
    prefs_default();
    g_prefs.fallback_kind = r.mode;
    AliasHandle alias = nullptr;
    if (r.alias) {
      FSSpec spec{};
      fspath_set(&spec, image);
      ASSERT_EQ(NewAliasMinimal(&spec, &alias), noErr);
    }
    // The global only borrows the alias. The test disposes of it at the end of the row and clears
    // the global, so that nothing points at freed memory.
    g_prefs_default_image = reinterpret_cast<Handle>(alias);
    g_alternates = alternates_record{};
    g_alternates.master_leaf = "clip_MSTR.mov";
    g_alternates.master_path = env.scratch() + "/" + std::string(r.what) + "_MSTR.mov";
    FSSpec master{};
    fspath_set(&master, g_alternates.master_path);
    ASSERT_EQ(FSpCreate(&master, FOUR_CC("TVOD"), FOUR_CC("MooV"), 0), noErr);
    // The master must exist before its record is written, and its size is taken before the
    // fallback is merged, as the measure for the failing row.
    ASSERT_EQ(multi_movie_write_ref_atoms(), noErr);
    const size_t record = test_env::read_file(g_alternates.master_path).size();
    EXPECT_EQ(multi_movie_make_fallback(), r.result);
    EXPECT_FALSE(test_env::exists(env.scratch() + "/Default.mov"));
    // An empty probe text marks the row that is expected to fail.
    if (*r.probe) {
      std::string out;
      test_env::run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
                        test_env::shell_quote(g_alternates.master_path),
                    &out);
      EXPECT_EQ(out, std::string(r.probe) + "\n");
      // The first report is read only if this check fails, which means that there is one.
      EXPECT_TRUE(reports.empty()) << reports[0];
    } else {
      EXPECT_EQ(test_env::read_file(g_alternates.master_path).size(), record) << "the master keeps its record alone";
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports[0], "Unable to load the selected default image");
    }
    if (alias) DisposeHandle(reinterpret_cast<Handle>(alias));
    g_prefs_default_image = nullptr;
    // Taken off before the hooks and the list they write to go out of scope.
    report_set_hooks(nullptr);
  }
  g_prefs = saved;
}

}  // namespace
