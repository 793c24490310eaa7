// The data folder the build writes for the Settings Wizard: every sample the table
// names, for each kind of material, readable by ffprobe and by our movie reader,
// and materials that look the way their names say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/quicktime/movies.h"
#include "settings/defaults_fixture.h"
#include "settings/ui/wiz_make.h"
#include "settings/ui/wiz_samples.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

const std::string kData = std::string(BRIXEL_BIN_DIR) + "/" + kWizardDataFolder;
const char* const kKinds[] = {"Talking", "Action", "Animation"};

std::set<std::string> table_files() {
  std::set<std::string> out;
  if (wiz_sample_table_load() != 0) return out;
  wiz_sample_row row{};
  SInt16 more = 0;
  while (more == 0) {
    std::memset(&row, 0, sizeof row);
    more = wiz_sample_table_row(&row);
    if (row.name[0]) out.insert(row.name);
  }
  return out;
}

std::string probe(const std::string& path, const std::string& entries) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -show_entries " + entries +
                    " -of default=nw=1:nk=1 " + test_env::shell_quote(path),
                &out);
  return out;
}

// The frames of a movie as 64 x 48 RGB pictures.
std::vector<std::vector<uint8_t>> frames_of(const std::string& path) {
  std::string raw;
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) +
                    " -vf scale=64:48 -f rawvideo -pix_fmt rgb24 -",
                &raw);
  std::vector<std::vector<uint8_t>> out;
  const size_t n = 64 * 48 * 3;
  for (size_t at = 0; at + n <= raw.size(); at += n)
    out.emplace_back(raw.begin() + long(at), raw.begin() + long(at + n));
  return out;
}

double mean_change(const std::vector<std::vector<uint8_t>>& f) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 1; i < f.size(); ++i)
    for (size_t j = 0; j < f[i].size(); ++j, ++count) sum += std::abs(int(f[i][j]) - int(f[i - 1][j]));
  return count ? sum / double(count) : 0;
}

// The share of pixels that match their right-hand neighbour: high for flat colours.
double flatness(const std::vector<uint8_t>& f) {
  size_t same = 0, all = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x + 1 < 64; ++x, ++all) {
      const uint8_t* a = &f[size_t(y * 64 + x) * 3];
      bool near = true;
      for (int c = 0; c < 3; ++c) near = near && std::abs(int(a[c]) - int(a[c + 3])) <= 6;
      same += near;
    }
  return double(same) / double(all);
}

class WizardData : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    test_qt_app();
    ASSERT_NE(test_open_app_resources(), 0);
  }
};

TEST_F(WizardData, EveryNamedSampleIsWrittenAndDecodes) {
  const std::set<std::string> files = table_files();
  ASSERT_GT(files.size(), 20u);
  std::string list;
  for (const char* kind : kKinds)
    for (const std::string& name : files) {
      const std::string path = kData + "/" + kind + "/" + name;
      ASSERT_TRUE(std::filesystem::exists(path)) << path;
      list += path + '\n';
    }
  // Every frame decoded, and the size each name gives ("C160_150.mov" is 160 x 120),
  // several files at a time.
  const std::string listing = dir.scratch() + "/samples.txt";
  std::ofstream(listing) << list;
  std::string out;
  test_env::run("tr '\\n' '\\0' < " + test_env::shell_quote(listing) +
                    " | xargs -0 -P 8 -I{} sh -c 'ffmpeg -v error -i \"$1\" -f null - 2>&1 | sed \"s|^|$1: |\"; "
                    "echo \"$1 $(ffprobe -v error -show_entries stream=width,height -of csv=p=0 \"$1\")\"' _ {}",
                &out);
  size_t checked = 0;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    const size_t space = line.rfind(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string path = line.substr(0, space), size = line.substr(space + 1);
    const std::string leaf = path.substr(path.rfind('/') + 1);
    ASSERT_TRUE(files.count(leaf)) << "decoder said: " << line;
    const int width = std::atoi(leaf.c_str() + 1);
    EXPECT_EQ(size, std::to_string(width) + "," + std::to_string(width * 3 / 4)) << path;
    ++checked;
  }
  EXPECT_EQ(checked, files.size() * std::size(kKinds));
}

// The PureVoice ones in PureVoice at their rate (bytes a 20 ms packet), the
// QDesign ones in QDesign Music at the Wizard's web bit rate for their rate (bytes
// a frame of 2048 to 8192 samples): two seconds of packets ffmpeg decodes whole.
TEST_F(WizardData, SoundtracksAreWrittenAtTheirRates) {
  const struct {
    const char* name;
    const char* rate;
    const char* codec;
    const char* packet;
    int packets;
  } sounds[] = {
      {"Soundtrack half rate", "8000", "qcelp", "17", 100},   {"Soundtrack QDMC 8khz", "8000", "qdmc", "256", 8},
      {"Soundtrack full rate", "8000", "qcelp", "35", 100},   {"Soundtrack QDMC 11khz", "11025", "qdmc", "278", 11},
      {"Soundtrack QDMC 22khz", "22050", "qdmc", "464", 11}, {"Soundtrack QDMC 44khz", "44100", "qdmc", "1114", 11},
  };
  for (const auto& s : sounds) {
    const std::string path = kData + "/Audio/" + s.name;
    EXPECT_EQ(probe(path, "stream=sample_rate,codec_name"), std::string(s.codec) + "\n" + s.rate + "\n") << s.name;
    std::string errors;
    // The PureVoice decoder warns of a frame it takes for an erasure.
    test_env::run("ffmpeg -nostdin -v warning -i " + test_env::shell_quote(path) + " -f null - 2>&1", &errors);
    EXPECT_EQ(errors, "") << s.name;
    std::string sizes;
    test_env::run("ffprobe -v error -show_entries packet=size -of csv=p=0 " + test_env::shell_quote(path), &sizes);
    std::istringstream lines(sizes);
    int packets = 0;
    for (std::string line; std::getline(lines, line); ++packets) EXPECT_EQ(line, s.packet) << s.name;
    EXPECT_EQ(packets, s.packets) << s.name << ": two seconds of packets";
  }
}

TEST_F(WizardData, MaterialsDifferAsTheirNamesSay) {
  const std::string name = "S192_150.mov";
  const auto talking = frames_of(kData + "/Talking/" + name);
  const auto action = frames_of(kData + "/Action/" + name);
  const auto animation = frames_of(kData + "/Animation/" + name);
  ASSERT_GE(talking.size(), 10u);
  ASSERT_GE(action.size(), 10u);
  ASSERT_GE(animation.size(), 10u);
  const double still = mean_change(talking), busy = mean_change(action);
  EXPECT_LT(still, 4.0);
  EXPECT_GT(busy, 25.0);
  EXPECT_GT(flatness(animation[5]), 0.85);
  EXPECT_LT(flatness(action[5]), 0.5);
}

TEST_F(WizardData, TheWizardFindsItsSamplesAndOurReaderPlaysThem) {
  // The program folder of this test is elsewhere: its data folder is the build's.
  std::filesystem::create_directory_symlink(kData, dir.program() + "/" + kWizardDataFolder);
  FSSpec spec{};
  ASSERT_EQ(wiz_find_data_file("Animation:J160_512.mov", &spec), noErr);
  ASSERT_EQ(EnterMovies(), noErr);
  int16_t ref = 0;
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdPerm), noErr);
  Movie m = nullptr;
  int16_t id = 0;
  ASSERT_EQ(NewMovieFromFile(&m, ref, &id, nullptr, newMovieActive, nullptr), noErr);
  CloseMovieFile(ref);
  EXPECT_EQ(GetMovieTrackCount(m), 1);
  EXPECT_NEAR(double(GetMovieDuration(m)) / GetMovieTimeScale(m), 1.0, 0.1);
  DisposeMovie(m);

  ASSERT_EQ(wiz_find_data_file("Audio:Soundtrack QDMC 22khz", &spec), noErr);
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdPerm), noErr);
  ASSERT_EQ(NewMovieFromFile(&m, ref, &id, nullptr, newMovieActive, nullptr), noErr);
  CloseMovieFile(ref);
  EXPECT_EQ(GetMovieTimeScale(m), 22050);
  DisposeMovie(m);
}

}  // namespace
