// A group of alternates through the real program: one H.264/AAC source, three
// settings applied as alternates (a 28.8 movie, a T1 movie for a streaming server,
// the built-in still fallback), Start, the batch to its end. Then the folder tree
// and the names, the master's reference record read by a walk of our own (each
// 'rmda' with its data reference and requirements, each URL naming a file that is
// there), the master's atoms tiling the file, and every movie decoded by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/batch_log.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "shell/prefs.h"
#include "support/atom_walk.h"
#include "support/test_env.h"

namespace {

struct atom {
  std::string type;
  std::string data;
  std::vector<atom> children;
};

// Atoms of one level; `containers` are walked into.
bool walk(const std::string& s, size_t at, size_t end, std::vector<atom>* out) {
  static const std::vector<std::string> containers = {"moov", "rmra", "rmda"};
  while (at < end) {
    if (end - at < 8) return false;
    const uint32_t size = bytes_get_u32be(s.data() + at);
    if (size < 8 || size > end - at) return false;
    atom a;
    a.type = s.substr(at + 4, 4);
    a.data = s.substr(at + 8, size - 8);
    if (std::find(containers.begin(), containers.end(), a.type) != containers.end() &&
        !walk(s, at + 8, at + size, &a.children))
      return false;
    out->push_back(a);
    at += size;
  }
  return true;
}

const atom* child(const atom& a, const std::string& type, int nth = 0) {
  for (const atom& c : a.children)
    if (c.type == type && nth-- == 0) return &c;
  return nullptr;
}

std::string url_of(const atom& rmda) {
  const atom* r = child(rmda, "rdrf");
  if (!r || r->data.size() < 13) return "";
  return std::string(r->data.c_str() + 12);
}

struct group_case {
  const char* name;
  int fallback_kind;   // the preferences' fallback
  bool still_default;  // the still alternate becomes the default movie
  const char* page_size;  // the largest alternate's frame with the controller's 16
  const char* folder;     // the group's folder: "clip", or numbered when that is taken
};

void PrintTo(const group_case& c, std::ostream* os) { *os << c.name; }

class AlternatesE2E : public ::testing::TestWithParam<group_case> {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    src_ = folder_.scratch() + "/clip.mp4";
    ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi "
                            "-i sine=frequency=440:sample_rate=22050 -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac " +
                            test_env::shell_quote(src_)),
              0);
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  test_env::ProgramFolder folder_;
  std::string src_, out_, log_;
};

TEST_P(AlternatesE2E, TheGroupBecomesAMasterMovieAndItsUploadFolders) {
  const group_case& c = GetParam();
  // A file of the group folder's name is never replaced: the folder takes a number.
  if (std::string(c.folder) != "clip") test_env::write_file(out_ + "/clip", "someone's file");
  std::vector<SInt16> statuses;
  std::vector<std::string> links;  // where each item's output link leads after the build
  std::vector<e2e::step> steps = {
      {"the file is a batch item", [] { return batch_item_count() == 1; }},
      e2e::act("make the settings and apply them as alternates",
               [&] {
                 g_prefs.fallback_kind = int16_t(c.fallback_kind);
                 g_prefs.alt_folder_in_path = 0;
                 char group[] = "";
                 ASSERT_EQ(settings_read_curr_file("QT2 WWW movie (Cinepak)", 0), noErr);
                 setting_set_enabled(10, 1, 1);
                 g_curr_setting.set_alt_connection_speed(2);
                 setting_set_enabled(1, 20, 1);  // the web page
                 char modem[] = "Alt 28.8";
                 settings_save_in_group(group, modem);
                 ASSERT_EQ(settings_read_curr_file("QT2 WWW movie (Cinepak)", 0), noErr);
                 setting_set_enabled(10, 1, 1);
                 g_curr_setting.set_alt_connection_speed(5);
                 setting_set_enabled(10, 8, 1);
                 g_curr_setting.set_alt_custom_path("rtsp://stream.example/clips/");
                 setting_set_enabled(10, 6, 1);
                 g_curr_setting.set_alt_quicktime_version(4);
                 char t1[] = "Alt T1";
                 settings_save_in_group(group, t1);
                 win_process_select_all();
                 std::vector<std::string> names = {"Alt 28.8", "Alt T1"};
                 if (c.still_default) names.insert(names.begin(), "QT Still Fallback");
                 win_proc_apply_settings(names, 1);
               }),
      {"the alternates are items", [&] { return batch_item_count() == (c.still_default ? 3 : 2); }},
      e2e::act("start",
               [&] {
                 responder_script("folder", "", responder_answer{1, out_, {}});
                 ASSERT_EQ(batch_choose_dest(), noErr);
                 // A movie item leaves its source in view; the still item after it
                 // asks before closing it, and the batch must go on.
                 for (int i = 0; i < 2; ++i)
                   responder_script("message", "Closing the input movie", responder_answer{0, "", {}});
                 responder_script("message", "Finished batch", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch",
               [&] {
                 statuses = e2e::batch_statuses();
                 log_ = test_env::read_file(fspath_of(g_batch.file));
                 for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
                   FSSpec output{};
                   links.push_back(batch_resolve_alias(n, &output, kAliasOutput) == noErr
                                       ? fspath_of(output).substr(out_.size() + 1)
                                       : "(no file)");
                 }
               }),
  };
  ASSERT_EQ(e2e::run_program({src_}, steps, 300), 0);
  std::string dialogs;
  for (const auto& d : responder_log()) dialogs += d + "\n";
  for (SInt16 s : statuses) EXPECT_EQ(s, kStatusDone) << log_ << dialogs;

  // The tree: the group's folder beside the outputs, the ReadMe, the two upload
  // folders, nothing else (the outputs moved, the temporary folder gone).
  const std::string g = c.folder;
  std::vector<std::string> want = {g + "/ReadMe.txt", g + "/Upload to HTTP Server/clip_288.mov",
                                   g + "/Upload to HTTP Server/clip_MSTR.html",
                                   g + "/Upload to HTTP Server/clip_MSTR.mov",
                                   g + "/Upload to Streaming Server/clip_T1_S.mov"};
  if (g != "clip") want.insert(want.begin(), "clip");
  std::vector<std::string> have;
  for (const std::string& f : e2e::files_under(out_))
    if (f.find(".#res") == std::string::npos) have.push_back(f);
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, want) << log_ << dialogs;
  // Each item's output link follows its movie into the upload folders; the default
  // alternate's movie is the master's now.
  std::vector<std::string> want_links = {g + "/Upload to HTTP Server/clip_288.mov",
                                         g + "/Upload to Streaming Server/clip_T1_S.mov"};
  if (c.still_default) want_links.insert(want_links.begin(), g + "/Upload to HTTP Server/clip_MSTR.mov");
  EXPECT_EQ(links, want_links) << dialogs;

  const std::string http = out_ + "/" + g + "/Upload to HTTP Server/";
  const std::string master = http + "clip_MSTR.mov";
  atom_walk::report w = atom_walk::walk(master);
  EXPECT_TRUE(w.ok()) << w.text();
  ASSERT_FALSE(w.atoms.empty());
  EXPECT_EQ(w.atoms[0].type, "moov");
  const std::string file = test_env::read_file(master);
  std::vector<atom> top;
  ASSERT_TRUE(walk(file, 0, file.size(), &top));
  ASSERT_FALSE(top.empty());
  const atom* rmra = child(top[0], "rmra");
  ASSERT_NE(rmra, nullptr);
  EXPECT_NE(child(top[0], "mvhd"), nullptr) << "the default movie is in the master's movie atom";
  EXPECT_NE(child(top[0], "free"), nullptr);
  const size_t alternates = c.still_default ? 3 : 2;
  ASSERT_EQ(rmra->children.size(), alternates + 1);
  // The fallback first, then by data rate: 28.8, the still (if there: 1400, the
  // default), T1.
  EXPECT_EQ(url_of(rmra->children[0]), "clip_MSTR.mov");
  std::vector<std::string> urls;
  for (size_t i = 1; i < rmra->children.size(); ++i) urls.push_back(url_of(rmra->children[i]));
  std::vector<std::string> want_urls = {"clip_288.mov", "rtsp://stream.example/clips/clip_T1_S.mov"};
  if (c.still_default) want_urls.insert(want_urls.begin(), "clip_MSTR.mov");
  EXPECT_EQ(urls, want_urls);
  for (size_t i = 1; i < rmra->children.size(); ++i) {
    const atom& d = rmra->children[i];
    const std::string u = url_of(d);
    SCOPED_TRACE(u);
    const atom* rmdr = child(d, "rmdr");
    ASSERT_NE(rmdr, nullptr);
    const uint32_t rate = bytes_get_u32be(rmdr->data.data() + 4);
    const atom* video = child(d, "rmcd");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->data.substr(4, 4), "imdc");
    if (u == "clip_288.mov") {
      EXPECT_EQ(rate, 2800u);
      EXPECT_TRUE(test_env::exists(http + u)) << "the URL names the alternate beside the master";
    } else if (u == "clip_MSTR.mov") {
      EXPECT_EQ(rate, 1400u);
      EXPECT_EQ(bytes_get_u32be(child(d, "rdrf")->data.data()), 1u);
    } else {
      EXPECT_EQ(rate, 150000u);
      const atom* version = child(d, "rmvc");
      ASSERT_NE(version, nullptr);
      EXPECT_EQ(version->data.substr(4, 4), "qtim");
      EXPECT_EQ(bytes_get_u32be(version->data.data() + 8), 0x04000000u);
    }
  }

  // Every movie reads and decodes; the master shows its default movie.
  for (const std::string& m : {master, http + "clip_288.mov", out_ + "/" + g + "/Upload to Streaming Server/clip_T1_S.mov"}) {
    SCOPED_TRACE(m);
    auto p = e2e::probe(m);
    EXPECT_EQ(p["video.codec_name"], m == master && c.still_default ? "mjpeg" : m == master ? "mjpeg" : "cinepak");
    EXPECT_EQ(atom_walk::decode_problems(m), "");
  }
  const std::string readme = test_env::read_file(out_ + "/" + g + "/ReadMe.txt");
  EXPECT_NE(readme.find("Master Movie (embed this in your web page): clip_MSTR.mov\r\n"), std::string::npos);
  EXPECT_NE(readme.find("Name: clip_T1_S.mov\r\n"), std::string::npos);
  EXPECT_NE(readme.find("Streaming Movie Alternates in Upload to Streaming Server folder"), std::string::npos);
  const std::string page = test_env::read_file(http + "clip_MSTR.html");
  EXPECT_EQ(page.rfind(std::string("<EMBED SRC=\"clip_MSTR.mov\" ") + c.page_size + " AUTOPLAY=", 0), 0u) << page;
}

const group_case kGroups[] = {
    {"TheStillIsTheDefault", 2, true, "WIDTH=320 HEIGHT=256", "clip"},
    {"ABlankFallbackFrame", 3, false, "WIDTH=160 HEIGHT=136", "clip"},
    {"TheFolderNameIsTaken", 3, false, "WIDTH=160 HEIGHT=136", "clip01"},
};

INSTANTIATE_TEST_SUITE_P(Groups, AlternatesE2E, ::testing::ValuesIn(kGroups),
                         [](const ::testing::TestParamInfo<group_case>& i) { return std::string(i.param.name); });

}  // namespace
