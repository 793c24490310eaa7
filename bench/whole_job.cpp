// Whole-job comparison: one source converted by the program (headless, one batch
// item, from Start to the end of the batch) and by the ffmpeg command with one
// thread, to the same codec, size, rate and sound format; the two alternate, and
// the wall times and their ratio are printed. Each program run is a child process
// of its own (the program runs once per process).
//
//   build-release/bin/bench_whole_job [rounds]
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

using clock_type = std::chrono::steady_clock;
using test_env::shell_quote;

struct job {
  const char* title;
  const char* setting;      // a built-in setting, or the name of one made from Untitled
  OSType video_codec;       // 0: the setting's own; else Untitled with this codec
  const char* ffmpeg_args;  // the same output by the ffmpeg command
};

// "QT-2X CDROM, Cinepak": Cinepak at 15 fps at 320 x 240, IMA 4:1 mono at
// 22,050 Hz. The JPEG job is Untitled (15 fps, IMA 4:1 mono at 11,025 Hz) with
// Photo JPEG in place of Cinepak.
const job kJobs[] = {
    {"Cinepak (period codec)", "QT-2X CDROM, Cinepak", 0,
     "-r 15 -s 320x240 -c:v cinepak -c:a adpcm_ima_qt -ar 22050 -ac 1"},
    {"Photo JPEG (fast codec)", "Bench JPEG", FOUR_CC("jpeg"),
     "-r 15 -s 320x240 -c:v mjpeg -pix_fmt yuvj420p -q:v 3 -c:a adpcm_ima_qt -ar 11025 -ac 1"},
};

bool batch_ended() { return g_batch.state == kBatchStopped && process_get_state() == kProcessIdle; }

// In a child: the program over `source`, the job's setting applied, Start; prints
// the seconds from the engine's first step to the end of the batch (a single item
// first waits two seconds for the mouse to rest, which is not the job's time) and
// the item's status.
int run_ours(const job& j, const std::string& source, const std::string& output) {
  test_env::ProgramFolder folder;
  clock_type::time_point start;
  double seconds = -1;
  SInt16 status = -1;
  std::vector<e2e::step> steps = {
      {"the file is an item", [] { return batch_item_count() == 1; }},
      e2e::act("start",
               [&] {
                 if (j.video_codec) {
                   settings_load_named("Untitled");
                   g_curr_setting.set_video_codec(j.video_codec);
                   settings_save_named(j.setting);
                 }
                 win_process_select_all();
                 win_process_apply_named_setting(j.setting);
                 responder_script("save", "", responder_answer{1, output, {}});
                 for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the engine runs",
       [&] {
         if (process_get_state() != kProcessRunning && !batch_ended()) return false;
         start = clock_type::now();
         return true;
       }},
      {"the batch ends",
       [&] {
         if (!batch_ended()) return false;
         seconds = std::chrono::duration<double>(clock_type::now() - start).count();
         batch_entry e{};
         batch_get_entry(0, &e);
         status = e.status();
         return true;
       }},
  };
  e2e::run_program({source}, steps, 600);
  std::printf("ours %.3f status %d\n", seconds, status);
  return 0;
}

double run_child(const char* self, const job& j, const std::string& source, const std::string& output,
                 int* status) {
  std::string text;
  test_env::run(std::string("QT_QPA_PLATFORM=offscreen ") + shell_quote(self) + " --ours " +
                    shell_quote(j.setting) + " " + shell_quote(source) + " " + shell_quote(output) + " 2>/dev/null",
                &text);
  double seconds = -1;
  size_t at = text.find("ours ");
  if (at != std::string::npos) std::sscanf(text.c_str() + at, "ours %lf status %d", &seconds, status);
  return seconds;
}

double run_ffmpeg(const job& j, const std::string& source, const std::string& output) {
  auto start = clock_type::now();
  test_env::run("ffmpeg -v error -nostdin -y -threads 1 -i " + shell_quote(source) + " " + j.ffmpeg_args +
                " -threads 1 " + shell_quote(output));
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string frames_of(const std::string& path) {
  auto p = e2e::probe(path);
  return p["video.codec_name"] + " " + p["video.width"] + "x" + p["video.height"] + " " +
         p["video.avg_frame_rate"] + " fps, " + p["video.nb_read_frames"] + " frames; " + p["audio.codec_name"] +
         " " + p["audio.sample_rate"] + " Hz " + p["audio.channels"] + " ch";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc == 5 && std::string(argv[1]) == "--ours") {
    for (const job& j : kJobs)
      if (j.setting == std::string(argv[2])) return run_ours(j, argv[3], argv[4]);
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char tmpl[] = "/tmp/brixel-whole-job-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  e2e::sources src;
  if (!e2e::make_sources(dir + "/sources", &src)) return 1;
  std::printf("source: 3 s of 640x480 29.97 fps with 44.1 kHz stereo sound (%s)\n", src.movie.c_str());
  for (const job& j : kJobs) {
    double ours_total = 0, theirs_total = 0;
    int status = -1;
    const std::string ours_out = dir + "/ours.mov", theirs_out = dir + "/ffmpeg.mov";
    for (int r = 0; r < rounds; ++r) {
      std::remove(ours_out.c_str());
      ours_total += run_child(argv[0], j, src.movie, ours_out, &status);
      theirs_total += run_ffmpeg(j, src.movie, theirs_out);
    }
    const double ours = ours_total / rounds, theirs = theirs_total / rounds;
    std::printf("\n%s, setting '%s', %d rounds\n", j.title, j.setting, rounds);
    std::printf("  ours   %8.3f s  (item status %d; %s)\n", ours, status, frames_of(ours_out).c_str());
    std::printf("  ffmpeg %8.3f s  (%s)\n", theirs, frames_of(theirs_out).c_str());
    std::printf("  ratio ours/ffmpeg %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  }
  test_env::run("rm -rf " + shell_quote(dir));
  return 0;
}
