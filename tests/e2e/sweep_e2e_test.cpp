// The source sweep: every built-in setting on sources of many kinds, each pair in a
// process of its own with a time limit, and a table of what became of each. It is a
// tool, not a check: it runs only with BRIXEL_SWEEP=1 (see README), and reports.
//
//   BRIXEL_SWEEP=1 build/tests/test_e2e --gtest_filter=SourceSweep.*
//   BRIXEL_SWEEP_SETTINGS="MP3 standard,BMP"   only these settings (names, comma separated)
//   BRIXEL_SWEEP_SOURCES="mp4,wav"             only these sources (the names below)
//   BRIXEL_SWEEP_JOBS=4                        pairs run side by side
//   BRIXEL_SWEEP_DIR=...                       where sources, outputs and the table go
//                                              (default build/test-artifacts/sweep)
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_compare.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "platform/responder.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

using test_env::run;
using test_env::shell_quote;
using e2e::split;

struct sweep_source {
  const char* name;
  const char* file;
  const char* make;  // ffmpeg arguments after the inputs' common start; OUT is the file
  const char* after; // a shell command run on OUT once made (cutting, garbling), or ""
};

// `after` for numbered images that the program makes a movie of.
constexpr const char* kSequence = "(the program opens them as an image sequence)";

// 2 s each (the image sequence: 10 images at 10 a second). The cut and the garbled
// files are damaged after they are made.
const sweep_source kSources[] = {
    {"mp4", "h264_aac.mp4",
     "-f lavfi -i testsrc=s=640x480:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 "
     "-pix_fmt yuv420p -c:a aac -shortest OUT", ""},
    {"hd", "hd.mp4",
     "-f lavfi -i testsrc2=s=1280x720:r=30:d=2 -f lavfi -i sine=f=330:r=48000:d=2 -ac 2 -c:v libx264 "
     "-pix_fmt yuv420p -c:a aac -shortest OUT", ""},
    {"avi", "mpeg4_mp3.avi",
     "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v mpeg4 -q:v 4 "
     "-c:a libmp3lame -b:a 128k -shortest OUT", ""},
    {"dv", "ntsc.dv",
     "-f lavfi -i testsrc=s=720x480:r=30000/1001:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -ac 2 -c:v dvvideo "
     "-pix_fmt yuv411p -c:a pcm_s16le -shortest OUT", ""},
    {"dvpal", "pal.dv",
     "-f lavfi -i testsrc=s=720x576:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -ac 2 -c:v dvvideo "
     "-pix_fmt yuv420p -c:a pcm_s16le -shortest OUT", ""},
    {"m2v", "mpeg2.m2v", "-f lavfi -i testsrc=s=352x240:r=30000/1001:d=2 -c:v mpeg2video -b:v 2M OUT", ""},
    // Film at 23.976 frames a second laid out as 29.97 by 3:2 pulldown, coded interlaced.
    {"telecine", "telecined.m2v",
     "-f lavfi -i testsrc=s=720x480:r=24000/1001:d=2 -vf telecine=pattern=23 -c:v mpeg2video -flags +ilme+ildct "
     "-b:v 6M OUT", ""},
    {"wav", "tone.wav", "-f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:a pcm_s16le OUT", ""},
    {"aiff", "tone.aiff", "-f lavfi -i sine=f=660:r=44100:d=2 -ac 2 -c:a pcm_s16be OUT", ""},
    {"sequence", "sequence", "-f lavfi -i testsrc=s=320x240:r=10:d=1 -frames:v 10 OUT", kSequence},
    {"png", "still.png", "-f lavfi -i testsrc=s=320x240:d=1 -frames:v 1 OUT", ""},
    {"jpeg", "still.jpg", "-f lavfi -i testsrc=s=320x240:d=1 -frames:v 1 -q:v 3 OUT", ""},
    {"odd", "odd.mov",
     "-f lavfi -i testsrc=s=161x119:r=5:d=2 -f lavfi -i sine=f=440:r=8000:d=2 -ac 1 -c:v mjpeg -q:v 3 "
     "-pix_fmt yuvj420p -c:a pcm_s16le -shortest OUT", ""},
    {"cut", "cut.mp4",
     "-f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 "
     "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart OUT",
     "truncate -s $(( $(stat -c %s OUT) * 6 / 10 )) OUT"},
    {"garbled", "garbled.mov",
     "-f lavfi -i testsrc=s=320x240:r=30:d=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 "
     "-pix_fmt yuv420p -c:a aac -shortest -movflags +faststart OUT",
     // 4 KB of fixed junk at the middle of the media data.
     "head -c 4096 /dev/zero | tr '\\000' '\\245' | dd of=OUT bs=1 seek=$(( $(stat -c %s OUT) / 2 )) "
     "conv=notrunc status=none"},
};

std::string replaced(std::string s, const std::string& what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string first_line(const std::string& s, size_t most = 110) {
  std::string l = s.substr(0, s.find('\n'));
  return l.size() > most ? l.substr(0, most) + "..." : l;
}

// What ffmpeg makes of a file: the tracks it holds, how long each lasts when
// decoded, the frames, and whatever errors decoding every frame prints.
struct decoded {
  bool readable = false;
  bool video = false, audio = false;
  long frames = 0;
  double video_seconds = 0, audio_seconds = 0;
  std::string errors;
};

decoded decode(const std::string& path) {
  decoded d;
  auto p = e2e::probe(path);
  d.readable = !p.empty();
  if (!d.readable) return d;
  d.video = p.count("video.codec_name") > 0;
  d.audio = p.count("audio.codec_name") > 0;
  d.frames = std::atol(p["video.nb_read_frames"].c_str());
  const e2e::lengths l = e2e::measure_lengths(path);
  d.video_seconds = l.decoded_video;
  d.audio_seconds = l.decoded_audio;
  run("ffmpeg -nostdin -v error -i " + shell_quote(path) + " -map 0 -enc_time_base -1 -f null - 2>&1", &d.errors);
  return d;
}

struct pair_result {
  std::string setting, source, verdict, detail;
  bool fault = false;
};

const char* kChildSetting = "BRIXEL_SWEEP_PAIR_SETTING";

// One pair, in this process: the parent below starts it.
TEST(SourceSweep, OnePair) {
  if (env(kChildSetting).empty()) GTEST_SKIP() << "started by SourceSweep.EveryBuiltInOnEverySource";
  test_env::ProgramFolder folder;
  const e2e::item_result r =
      e2e::run_builtin(env("BRIXEL_SWEEP_PAIR_SOURCE"), env(kChildSetting), env("BRIXEL_SWEEP_PAIR_OUT"));
  test_env::write_file(env("BRIXEL_SWEEP_PAIR_RESULT"),
                       "status=" + std::to_string(r.status) + "\n--dialogs\n" + r.dialogs + "--log\n" + r.log);
}

// The sweep's image sequence made a movie: the images opened with File > Open Image
// Sequence at 10 frames a second. The parent below starts it.
TEST(SourceSweep, MakeSequenceMovie) {
  const std::string first = env("BRIXEL_SWEEP_SEQUENCE");
  if (first.empty()) GTEST_SKIP() << "started by SourceSweep.EveryBuiltInOnEverySource";
  test_env::ProgramFolder folder;
  const std::vector<e2e::step> steps = {
      e2e::act("open the images as a sequence",
               [&] {
                 responder_script("open", "", responder_answer{1, first, {}});
                 responder_script("rate", "", responder_answer{6, "", {}});  // the sixth rate: 10 a second
                 cmd_open_sequence();
               }),
      {"the movie is an item", [] { return batch_item_count() == 1; }},
  };
  EXPECT_EQ(e2e::run_program({}, steps, 60), 0);
}

// The verdict on one finished pair.
pair_result verdict_on(const e2e::builtin_setting& setting, const sweep_source& source, const std::string& source_path,
                       const std::string& reference, const decoded& in, int rc, const std::string& result, const std::string& stderr_text,
                       const std::string& out) {
  pair_result r{setting.name, source.name, "", "", true};
  if (rc == 124) {
    r.verdict = "HANG";
    return r;
  }
  if (size_t at = stderr_text.find("unscripted "); at != std::string::npos) {
    r.verdict = "CRASH";
    r.detail = first_line(stderr_text.substr(at));
    return r;
  }
  if (rc >= 128 || result.empty()) {
    r.verdict = "CRASH";
    r.detail = rc >= 128 ? "signal " + std::to_string(rc - 128) : "no result, exit " + std::to_string(rc);
    return r;
  }
  const int status = std::atoi(result.c_str() + result.find('=') + 1);
  const size_t d0 = result.find("--dialogs\n") + 10, d1 = result.find("--log\n");
  const std::string dialogs = result.substr(d0, d1 - d0);
  std::string messages;
  for (const std::string& l : split(dialogs, '\n'))
    if (l.rfind("message: ", 0) == 0) messages += l.substr(9) + " | ";

  if (status == kStatusError || status == kStatusSettingError) {
    r.detail = first_line(messages, 160);
    if (messages.empty()) {
      r.verdict = "ERROR, NO MESSAGE";
    } else if (!setting.missing_codec.empty() && messages.find(setting.missing_codec) != std::string::npos) {
      r.verdict = "refused (no codec here)";
      r.fault = false;
    } else {
      r.verdict = "refused";  // to be read: a right refusal says what is wrong
      r.fault = false;
    }
    if (!e2e::files_under(out).empty()) {
      r.verdict += ", LEFT FILES";
      r.fault = true;
    }
    return r;
  }
  if (status != kStatusDone) {
    r.verdict = "STATUS " + std::to_string(status);
    r.detail = first_line(messages, 160);
    return r;
  }
  // Done: the output proper is the file named after the source.
  std::string stem = source_path.substr(source_path.rfind('/') + 1);
  stem = stem.substr(0, stem.rfind('.'));
  std::string output;
  for (const std::string& f : e2e::files_under(out))
    if (f.rfind(stem + ".", 0) == 0 && (output.empty() || f.size() < output.size())) output = f;
  if (output.empty()) {
    r.verdict = "DONE, NO OUTPUT";
    return r;
  }
  const decoded o = decode(out + "/" + output);
  std::ostringstream what;
  what << (o.video ? "v" : "-") << (o.audio ? "a" : "-") << " " << o.frames << "f";
  if (o.video) what << " " << std::round(o.video_seconds * 100) / 100 << "s";
  if (o.audio) what << " a" << std::round(o.audio_seconds * 100) / 100 << "s";
  r.detail = what.str();
  if (!o.readable) {
    r.verdict = "DONE, UNREADABLE";
    return r;
  }
  if (!o.errors.empty()) {
    // A copy of a damaged source carries its damage.
    r.verdict = in.errors.empty() ? "DONE, DECODE ERRORS" : "done, errors as in the source";
    r.fault = in.errors.empty();
    r.detail += ": " + first_line(o.errors);
    return r;
  }
  // A still or a movie of one picture stands for one frame of the source.
  const bool still_out = o.video && o.frames <= 1 && !o.audio;
  const double length = std::max(in.video_seconds, in.audio_seconds);
  auto far = [](double got, double want) { return std::fabs(got - want) > std::max(0.3, 0.15 * want); };
  if (!o.video && !o.audio) {
    r.verdict = "DONE, EMPTY";
  } else if (in.video && o.video && !still_out && in.frames > 1 && far(o.video_seconds, in.video_seconds)) {
    r.verdict = "DONE, VIDEO LENGTH";
  } else if (in.audio && o.audio && far(o.audio_seconds, in.audio_seconds)) {
    r.verdict = "DONE, SOUND LENGTH";
  } else if (!in.video && !in.audio) {
    r.verdict = "DONE from an unreadable source";
  } else if (length > 0 && o.video && !still_out && !in.video && far(o.video_seconds, length)) {
    r.verdict = "DONE, VIDEO LENGTH";
  } else {
    r.verdict = "ok";
    r.fault = false;
  }
  // What it shows against the source, held to what ffmpeg's own encoders give on it.
  const std::string made = out + "/" + output, from = reference;
  const e2e::comparison c =
      e2e::judge(made, from, std::max(in.video_seconds, in.audio_seconds), e2e::ffmpeg_floors(made, from));
  r.detail += " | " + c.text();
  if (!r.fault && !c.right()) {
    r.verdict = "DONE, WRONG";
    r.fault = true;
  }
  return r;
}

TEST(SourceSweep, EveryBuiltInOnEverySource) {
  if (env("BRIXEL_SWEEP") != "1") GTEST_SKIP() << "a tool: run with BRIXEL_SWEEP=1";
  ASSERT_TRUE(test_env::have_tool("ffmpeg") && test_env::have_tool("ffprobe") && test_env::have_tool("timeout"));
  std::string dir = env("BRIXEL_SWEEP_DIR");
  if (dir.empty()) dir = std::string(BRIXEL_BIN_DIR) + "/../test-artifacts/sweep";
  run("rm -rf " + shell_quote(dir) + " && mkdir -p " + shell_quote(dir + "/sources"));

  const std::vector<std::string> only_sources = split(env("BRIXEL_SWEEP_SOURCES"), ',');
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::vector<const sweep_source*> sources;
  std::vector<std::string> paths, references;  // what the program opens, what ffmpeg compares with
  std::vector<decoded> inputs;
  for (const sweep_source& s : kSources) {
    if (!only_sources.empty() && std::find(only_sources.begin(), only_sources.end(), s.name) == only_sources.end())
      continue;
    std::string file = dir + "/sources/" + s.file, reference;
    if (std::string(s.after) == kSequence) {
      // Numbered images the program itself makes a movie of, as File > Open Image
      // Sequence does; the movie lies beside them.
      const std::string folder = dir + "/sources/" + s.file;
      run("mkdir -p " + shell_quote(folder));
      ASSERT_EQ(run("ffmpeg -v error -nostdin -y " + replaced(s.make, "OUT", shell_quote(folder + "/image%02d.png"))), 0);
      ASSERT_EQ(run("env QT_QPA_PLATFORM=offscreen BRIXEL_SWEEP_SEQUENCE=" + shell_quote(folder + "/image01.png") +
                    " timeout -k 10 120 " + shell_quote(self) + " --gtest_filter=SourceSweep.MakeSequenceMovie" +
                    " > " + shell_quote(folder + ".log") + " 2>&1"),
                0) << test_env::read_file(folder + ".log");
      file.clear();
      for (const std::string& f : e2e::files_under(folder))
        if (f.size() > 4 && f.substr(f.size() - 4) == ".mov") file = folder + "/" + f;
      ASSERT_FALSE(file.empty()) << "no movie made of the images: " << test_env::read_file(folder + ".log");
      // The program's movie refers to the images; ffmpeg compares with them as they are.
      reference = folder + ".reference.mov";
      ASSERT_EQ(run("ffmpeg -v error -nostdin -y -framerate 10 -i " + shell_quote(folder + "/image%02d.png") +
                    " -c:v png " + shell_quote(reference)),
                0);
    } else {
      ASSERT_EQ(run("ffmpeg -v error -nostdin -y " + replaced(s.make, "OUT", shell_quote(file))), 0) << s.make;
      if (*s.after) {
        ASSERT_EQ(run(replaced(s.after, "OUT", shell_quote(file))), 0) << s.after;
      }
    }
    sources.push_back(&s);
    paths.push_back(file);
    if (reference.empty()) reference = file;
    references.push_back(reference);
    inputs.push_back(decode(reference));
  }
  const std::vector<std::string> only_settings = split(env("BRIXEL_SWEEP_SETTINGS"), ',');
  std::vector<e2e::builtin_setting> settings;
  for (const e2e::builtin_setting& b : e2e::builtin_settings())
    if (only_settings.empty() || std::find(only_settings.begin(), only_settings.end(), b.name) != only_settings.end())
      settings.push_back(b);
  ASSERT_FALSE(settings.empty() || sources.empty()) << "nothing to sweep";

  const size_t count = settings.size() * sources.size();
  std::vector<pair_result> results(count);
  std::atomic<size_t> next{0};
  std::mutex print;
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) {
      const e2e::builtin_setting& setting = settings[i / sources.size()];
      const size_t si = i % sources.size();
      const sweep_source& source = *sources[si];
      const std::string pair = dir + "/pairs/" + std::to_string(i);
      const std::string out = pair + "/out";
      run("mkdir -p " + shell_quote(out));
      const int rc =
          run("env QT_QPA_PLATFORM=offscreen " + std::string(kChildSetting) + "=" + shell_quote(setting.name) +
              " BRIXEL_SWEEP_PAIR_SOURCE=" + shell_quote(paths[si]) +
              " BRIXEL_SWEEP_PAIR_OUT=" + shell_quote(out) + " BRIXEL_SWEEP_PAIR_RESULT=" +
              shell_quote(pair + "/result.txt") + " timeout -k 10 240 " + shell_quote(self) +
              " --gtest_filter=SourceSweep.OnePair > " + shell_quote(pair + "/stdout.txt") + " 2> " +
              shell_quote(pair + "/stderr.txt"));
      results[i] = verdict_on(setting, source, paths[si], references[si], inputs[si], rc,
                              test_env::read_file(pair + "/result.txt"),
                         test_env::read_file(pair + "/stderr.txt"), out);
      std::lock_guard<std::mutex> lock(print);
      std::fprintf(stderr, "[%zu/%zu] %s | %s | %s %s\n", i + 1, count, setting.name.c_str(), source.name,
                   results[i].verdict.c_str(), results[i].detail.c_str());
    }
  };
  int jobs = std::atoi(env("BRIXEL_SWEEP_JOBS").c_str());
  if (jobs <= 0) jobs = 4;
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  std::ostringstream table;
  size_t faults = 0;
  for (const pair_result& r : results) {
    faults += r.fault;
    table << (r.fault ? "!! " : "   ") << r.setting << " | " << r.source << " | " << r.verdict
          << (r.detail.empty() ? "" : " | " + r.detail) << "\n";
  }
  table << faults << " of " << count << " pairs look wrong (marked !!); pair N's files are in pairs/N\n";
  test_env::write_file(dir + "/table.txt", table.str());
  std::printf("%s", table.str().c_str());
  std::printf("table: %s/table.txt\n", dir.c_str());
}

}  // namespace
