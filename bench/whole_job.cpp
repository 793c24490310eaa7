// Whole-job comparison: one source converted to a 640x480 movie by the program
// (headless, one batch item) and by the ffmpeg command, to the same codec, size,
// rate, sound format and encoder settings, from sources at and above that size.
// Both sides are timed as whole processes, start-up to exit, with their CPU
// seconds and peak memory (GNU time); the program's two-second wait for the mouse
// to rest, which a single item takes before it starts, is measured apart and
// shown beside its whole wall time and taken off it. The program's job window
// (Start to the end of the batch, less the wait) and its start-up are printed too.
// Each output's size and PSNR against the source (ffmpeg's psnr filter, the source
// scaled to 640x480) stand beside ffmpeg's. Rounds alternate the program, `ffmpeg
// -threads 1` and plain `ffmpeg` (and, for H.264, HandBrakeCLI with x264 veryfast at
// the same bit rate); figures are minimum / median, ratios minimum against minimum.
// Each program run is a child process of its own.
//
//   build/bin/bench_whole_job [rounds] [seconds] [codecs, comma-separated] [source size filter]
//   e.g. build/bin/bench_whole_job 3 10 jpeg,avc1 1280
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTimer>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "backends/quicktime/qt_vcompress.h"
#include "e2e/e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/events.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

using clock_type = std::chrono::steady_clock;
using test_env::shell_quote;

std::string g_root;  // the program folder of every run

// The mouse-rest wait: 120 ticks, and the tick in which the engine looks again.
constexpr double kRestSeconds = 121.0 / 60.0;

struct codec_job {
  const char* name;  // as given on the command line
  OSType codec;
  const char* title;
};

const codec_job kCodecs[] = {
    {"jpeg", FOUR_CC("jpeg"), "Photo JPEG"},
    {"mp4v", FOUR_CC("mp4v"), "MPEG-4 Video"},
    {"avc1", FOUR_CC("avc1"), "H.264"},
    {"cvid", FOUR_CC("cvid"), "Cinepak"},
};

struct frame_size {
  int width, height;
};
// Sources at the output's size and above it.
const frame_size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
constexpr frame_size kOutput{640, 480};

// A whole process as GNU time sees it: wall and CPU seconds, peak resident memory.
struct process_cost {
  double wall = -1, cpu = -1, peak_mb = -1;
};

// Runs `command` under GNU time; its figures, and the command's standard output in *text.
process_cost timed(const std::string& command, std::string* text = nullptr) {
  char tmpl[] = "/tmp/brixel-whole-job-time-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  test_env::run("/usr/bin/time -f 'cost %e %U %S %M' -o " + shell_quote(tmpl) + " " + command, text);
  const std::string figures = test_env::read_file(tmpl);
  std::remove(tmpl);
  process_cost c;
  double user = 0, sys = 0, kb = 0;
  const size_t at = figures.find("cost ");
  if (at != std::string::npos && std::sscanf(figures.c_str() + at, "cost %lf %lf %lf %lf", &c.wall, &user, &sys, &kb) == 4) {
    c.cpu = user + sys;
    c.peak_mb = kb / 1024;
  }
  return c;
}

double seconds_since(int64_t ns_epoch) {
  return double(clock_type::now().time_since_epoch().count() - ns_epoch) / 1e9;
}

std::string env_or(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? v : otherwise;
}

bool batch_ended() { return g_batch.state == kBatchStopped && process_get_state() == kProcessIdle; }

// In a child: the program over `source`, Untitled with the codec and the frame size,
// Start. Prints the job's seconds without the mouse-rest wait, the wait, the
// start-up, the item's status and the encoder settings the job used.
int run_ours(OSType codec, int width, int height, const std::string& source, const std::string& output) {
  const char* spawned = std::getenv("BRIXEL_BENCH_SPAWNED_NS");
  const int64_t spawn_ns = spawned ? std::atoll(spawned) : clock_type::now().time_since_epoch().count();
  // One program folder for every run: its settings folder and palettes are made by
  // the first start (a warm-up) and found by the others, as a user's are.
  test_env::ProgramFolder folder(env_or("BRIXEL_BENCH_ROOT", "/tmp/brixel-whole-job-program"));
  // The batch of the run before is not this run's: the program starts with the source alone.
  test_env::run("rm -f " + shell_quote(folder.program()) + "/'Untitled Batch'*");
  clock_type::time_point start, waiting_from, ended;
  double startup = -1, job = -1, wait = 0;
  SInt16 status = -1;
  qt_vcomp_record used{};
  // The harness looks every 20 ms; the wait's ends and the batch's end are caught
  // to the millisecond, by a watch that runs from Start to the batch's end.
  QTimer watch;
  watch.setInterval(1);
  // The wait runs from the item's arming (the mouse-rest clock set) to the running
  // state; the set-up before the arming, in the same state, is the job's.
  bool waited = false, wait_over = false;
  UInt32 armed_at = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const SInt16 state = process_get_state();
    if (state == kProcessWaiting && !waited && g_process.last_move_tick != armed_at) {
      waited = true;
      waiting_from = clock_type::now();
    } else if (state != kProcessWaiting && waited && !wait_over) {
      // Only the rest interval itself is left out: work the program does while it
      // waits (it may, a first Cinepak frame does) stays the job's.
      wait = std::min(std::chrono::duration<double>(clock_type::now() - waiting_from).count(), kRestSeconds);
      wait_over = true;
    }
    // Started before the first look, the batch has left the stopped state.
    if (batch_ended()) {
      ended = clock_type::now();
      watch.stop();
    }
  });
  std::vector<e2e::step> steps = {
      {"the file is an item",
       [&] {
         if (startup < 0) startup = seconds_since(spawn_ns);
         return batch_item_count() == 1;
       }},
      e2e::act("start",
               [&] {
                 settings_load_named("Untitled");
                 g_curr_setting.set_video_codec(codec);
                 g_curr_setting.set_size_mode(2);
                 g_curr_setting.set_output_size(Point{SInt16(height), SInt16(width)});
                 settings_save_named("Bench");
                 win_process_select_all();
                 win_process_apply_named_setting("Bench");
                 responder_script("save", "", responder_answer{1, output, {}});
                 for (int i = 0; i < 4; ++i) responder_script("message", "", responder_answer{1, "", {}});
                 armed_at = g_process.last_move_tick;
                 watch.start();
                 start = clock_type::now();
                 cmd_start();
               }),
      {"the batch ends",
       [&] {
         if (process_get_state() == kProcessRunning) used = g_qt_vcomp;
         if (!batch_ended()) return false;
         // Seen here first (both look from the same loop): the end is now.
         if (watch.isActive()) {
           watch.stop();
           ended = clock_type::now();
         }
         job = std::chrono::duration<double>(ended - start).count() - wait;
         batch_entry e{};
         batch_get_entry(0, &e);
         status = e.status();
         return true;
       }},
  };
  if (!codec) steps.resize(1);  // a start alone: up and quit
  // A start with its splash dismissed at once, as a key press does: the start-up's
  // own work without the splash's two seconds.
  test_qt_app();
  QTimer dismiss;
  dismiss.setInterval(1);
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    if (g_main_loop_running) return dismiss.stop();
    EventRecord e{};
    if (!EventAvail(EventMask(1 << keyUp), &e)) PostEvent(keyUp, 0);
  });
  if (std::getenv("BRIXEL_BENCH_DISMISS_SPLASH")) dismiss.start();
  e2e::run_program({source}, steps, 1200);
  std::printf("ours %.4f wait %.4f startup %.4f status %d quality %d key %d fps %.4f rate %d\n", job, wait, startup,
              status, int(used.spatial_q), int(used.key_rate), used.frame_rate / 65536.0, int(used.data_rate));
  return 0;
}

struct our_run {
  double job = -1, wait = -1, startup = -1, wall = -1;
  process_cost cost;
  int status = -1, quality = 0, key = 0, data_rate = 0;  // bytes a second; 0 no limit
  double fps = 0;
};

our_run run_child(const char* self, const codec_job& c, const frame_size& f, const std::string& source,
                  const std::string& output, const std::string& extra_env = "") {
  std::string text;
  auto began = clock_type::now();
  our_run r;
  r.cost = timed("env " + extra_env + " BRIXEL_BENCH_ROOT=" + shell_quote(g_root) + " BRIXEL_BENCH_SPAWNED_NS=" +
                     std::to_string(began.time_since_epoch().count()) + " QT_QPA_PLATFORM=offscreen " +
                     shell_quote(self) + " --ours " + c.name + " " + std::to_string(f.width) + " " +
                     std::to_string(f.height) + " " + shell_quote(source) + " " + shell_quote(output) + " 2>/dev/null",
                 &text);
  r.wall = std::chrono::duration<double>(clock_type::now() - began).count();
  size_t at = text.find("ours ");
  if (at != std::string::npos)
    std::sscanf(text.c_str() + at, "ours %lf wait %lf startup %lf status %d quality %d key %d fps %lf rate %d", &r.job,
                &r.wait, &r.startup, &r.status, &r.quality, &r.key, &r.fps, &r.data_rate);
  return r;
}

std::map<std::string, std::string> video_of(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                "stream=codec_name,width,height,pix_fmt,avg_frame_rate,nb_read_packets -of default=nw=1 " +
                    shell_quote(path),
                &text);
  std::map<std::string, std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (size_t eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  std::string flags;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + shell_quote(path),
                &flags);
  // The key packets, and the distance from the first to the second: the group
  // length the program kept (a count of packets over keys is one short of it).
  int packet = 0, keys = 0, second = 0;
  for (size_t from = 0; from < flags.size(); ++packet) {
    const size_t nl = flags.find('\n', from);
    if (flags.compare(from, 1, "K") == 0 && ++keys == 2) second = packet;
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  out["key_packets"] = std::to_string(keys);
  out["group"] = std::to_string(second);
  return out;
}

// The key-frame distance the program kept, for the other side's -g: every frame a
// key, one key alone (none placed after it), or the distance between the first two.
int group_length(std::map<std::string, std::string>& v) {
  const int packets = std::max(1, std::atoi(v["nb_read_packets"].c_str()));
  const int keys = std::max(1, std::atoi(v["key_packets"].c_str()));
  const int group = std::atoi(v["group"].c_str());
  return keys >= packets ? 1 : keys == 1 ? packets + 1 : group > 0 ? group : (packets + keys - 1) / keys;
}

// The ffmpeg command's output options for what the program wrote: the same codec,
// size, rate, pixel format, key frames and quantiser or data rate, and the same sound.
std::string ffmpeg_args(const codec_job& c, const our_run& ours, const std::string& our_output) {
  auto v = video_of(our_output);
  auto a = e2e::probe(our_output);
  const int q = std::min(ours.quality, 1024);
  const int qscale = 31 - q * 30 / 1024, crf = 51 - q * 51 / 1024;
  const std::string bit_rate = ours.data_rate > 0 ? "-b:v " + std::to_string(int64_t(ours.data_rate) * 8) : "";
  const int gop = group_length(v);
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.4g", ours.fps);
  // The rate through the fps filter, as the PSNR's reference takes the source's frames.
  std::string args = "-vf fps=" + std::string(ours.fps > 0 ? fps : v["avg_frame_rate"]) + ",scale=" + v["width"] +
                     ":" + v["height"] + " -pix_fmt " + v["pix_fmt"] + " -g " + std::to_string(gop) + " ";
  switch (c.codec) {
    // The program's Photo JPEG frames in a file carry Huffman tables fitted to each
    // frame, as the encoder's optimal tables are.
    case FOUR_CC("jpeg"): args += "-c:v mjpeg -huffman optimal -q:v " + std::to_string(qscale); break;
    // With a data rate these two encoders are given it as their bit rate and keep
    // to it themselves (the quality then goes unused); so is ffmpeg's.
    case FOUR_CC("mp4v"):
      args += "-c:v mpeg4 -bf 0 -sc_threshold 1000000000 " + (bit_rate.empty() ? "-q:v " + std::to_string(qscale) : bit_rate);
      break;
    case FOUR_CC("avc1"):
      args += "-c:v libx264 -preset veryfast -tune zerolatency -forced-idr 1 -sc_threshold 0 " +
              (bit_rate.empty() ? "-crf " + std::to_string(crf) : bit_rate);
      break;
    // The Cinepak encoder places key frames by keyint_min, not by -g.
    default: args += "-c:v cinepak -keyint_min " + std::to_string(gop); break;
  }
  if (!a["audio.codec_name"].empty())
    args += " -c:a " + a["audio.codec_name"] + " -ar " + a["audio.sample_rate"] + " -ac " + a["audio.channels"];
  else
    args += " -an";
  return args;
}

// The same H.264 job through HandBrakeCLI: x264 veryfast with the tuning, key-frame
// distance and bit rate the program's encoder was given, the same size (square
// pixels, the picture stretched as the program's is) and rate, no filters but
// the rate and the scale; the sound as AAC (it has no IMA encoder)
// at the program's rate and channels.
std::string handbrake_args(const our_run& ours, const std::string& our_output) {
  auto v = video_of(our_output);
  auto a = e2e::probe(our_output);
  const int gop = group_length(v);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.4g", ours.fps > 0 ? ours.fps : 15.0);
  std::string args = "-f av_mp4 -e x264 --encoder-preset veryfast --encoder-tune zerolatency -r " + std::string(rate) +
                     " --cfr -w " + v["width"] + " -l " + v["height"] +
                     " --crop 0:0:0:0 --custom-anamorphic --no-keep-display-aspect --pixel-aspect 1:1"
                     " --no-comb-detect --no-decomb --no-deinterlace"
                     " -x keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) + ":scenecut=0";
  // HandBrake's kbit is 1000 bits; without a data rate the program's CRF.
  const int q = std::min(ours.quality, 1024);
  args += ours.data_rate > 0 ? " -b " + std::to_string((int64_t(ours.data_rate) * 8 + 500) / 1000)
                             : " -q " + std::to_string(51 - q * 51 / 1024);
  if (!a["audio.codec_name"].empty()) {
    char khz[32];
    std::snprintf(khz, sizeof khz, "%g", std::atof(a["audio.sample_rate"].c_str()) / 1000);
    args += " -E av_aac -R " + std::string(khz) + " -6 " + (a["audio.channels"] == "1" ? "mono" : "stereo");
  } else {
    args += " -a none";
  }
  return args;
}

// HandBrakeCLI, installed on demand (Debian's handbrake-cli) where it is missing;
// false when it cannot be had.
bool have_handbrake() {
  if (test_env::run("command -v HandBrakeCLI >/dev/null 2>&1") == 0) return true;
  std::printf("HandBrakeCLI is missing: installing Debian's handbrake-cli for the H.264 comparison\n");
  std::fflush(stdout);
  test_env::run("apt-get install -y handbrake-cli >/dev/null 2>&1");
  return test_env::run("command -v HandBrakeCLI >/dev/null 2>&1") == 0;
}

process_cost run_handbrake(const std::string& args, const std::string& source, const std::string& output) {
  return timed("HandBrakeCLI -i " + shell_quote(source) + " -o " + shell_quote(output) + " " + args +
               " >/dev/null 2>&1");
}

process_cost run_ffmpeg(const std::string& args, bool one_thread, const std::string& source,
                        const std::string& output) {
  const std::string threads = one_thread ? " -threads 1 -filter_threads 1" : "";
  return timed("ffmpeg -v error -nostdin -y" + threads + " -i " + shell_quote(source) + " " + args + threads + " " +
               shell_quote(output));
}

// PSNR of an output against its source scaled to its size, each output frame
// against the source frame nearest its time (the reference taken through the fps
// filter at the output's rate, which takes the nearest frame; the psnr filter then
// pairs frames by their times): neither side's frame rate is taken on trust. The
// reference keeps a slot that starts before the source's end, as an output's last
// frame does, where the filter would drop it and pair that frame with the one before;
// an output that ends a slot earlier is scored on the frames it has (frame counts
// are printed beside).
double psnr_against_source(const std::string& output, const std::string& source, const std::string& rate) {
  const std::string filter = "[1:v]fps=" + rate + ":eof_action=pass,scale=" + std::to_string(kOutput.width) + ":" +
                             std::to_string(kOutput.height) + ":flags=area,format=rgb24[ref];[0:v]format=rgb24[out];[out][ref]psnr=shortest=1";
  std::string text;
  test_env::run("ffmpeg -nostdin -nostats -i " + shell_quote(output) + " -i " + shell_quote(source) + " -lavfi " +
                    shell_quote(filter) + " -an -f null - 2>&1",
                &text);
  const size_t at = text.rfind("average:");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 8);
}

// The video stream's own bytes: the outputs' sound differs where HandBrakeCLI is compared.
long video_bytes(const std::string& path) {
  std::string text;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + shell_quote(path),
                &text);
  long sum = 0;
  for (size_t from = 0; from < text.size();) {
    sum += std::atol(text.c_str() + from);
    const size_t nl = text.find('\n', from);
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return sum;
}

long file_bytes(const std::string& path) {
  std::string text;
  test_env::run("stat -c %s " + shell_quote(path) + " 2>/dev/null", &text);
  return std::atol(text.c_str());
}

struct figures {
  std::vector<double> v;
  double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
  double median() const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
};

std::string describe(const std::string& path) {
  auto p = e2e::probe(path);
  return p["video.codec_name"] + " " + p["video.width"] + "x" + p["video.height"] + " " + p["video.avg_frame_rate"] +
         " fps, " + p["video.nb_read_frames"] + " frames; " + p["audio.codec_name"] + " " + p["audio.sample_rate"] +
         " Hz " + p["audio.channels"] + " ch";
}

bool decodes(const std::string& path) {
  return test_env::run("ffmpeg -v error -nostdin -xerror -i " + shell_quote(path) + " -f null - 2>/dev/null") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc == 7 && std::string(argv[1]) == "--ours") {
    for (const codec_job& c : kCodecs)
      if (c.name == std::string(argv[2])) return run_ours(c.codec, std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
    return run_ours(0, 0, 0, argv[5], argv[6]);
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::string codec_filter = argc > 3 ? argv[3] : "";
  const std::string size_filter = argc > 4 ? argv[4] : "";
  char tmpl[] = "/tmp/brixel-whole-job-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  g_root = dir + "/program";
  std::string load;
  test_env::run("uptime", &load);
  std::printf("load at the start: %s", load.c_str());
  std::printf("sources: %d s of H.264 (yuv420p) at 29.97 fps with 44.1 kHz stereo AAC, .mp4, at each size\n",
              seconds);
  bool warmed = false;
  for (const frame_size& f : kSizes) {
    const std::string size_name = std::to_string(f.width) + "x" + std::to_string(f.height);
    if (!size_filter.empty() && size_name.find(size_filter) == std::string::npos) continue;
    const std::string source = dir + "/source-" + size_name + ".mp4";
    if (test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=" + size_name + ":r=30000/1001:d=" +
                      std::to_string(seconds) + " -f lavfi -i sine=f=440:r=44100:d=" + std::to_string(seconds) +
                      " -ac 2 -c:v libx264 -preset fast -pix_fmt yuv420p -c:a aac -shortest " + shell_quote(source)) !=
        0)
      return 1;
    if (!warmed) {
      // The first start makes the settings folder and palettes; it is not counted.
      const codec_job none{"none", 0, ""};
      run_child(argv[0], none, kOutput, source, dir + "/none.mov");
      warmed = true;
      figures dismissed, waited;
      for (int r = 0; r < std::max(rounds, 3); ++r) {
        dismissed.v.push_back(run_child(argv[0], none, kOutput, source, dir + "/none.mov", "BRIXEL_BENCH_DISMISS_SPLASH=1").startup);
        waited.v.push_back(run_child(argv[0], none, kOutput, source, dir + "/none.mov").startup);
      }
      std::printf("start-up to the Process window (process start to its event loop, the source on the command line):\n"
                  "  %.3f s min, %.3f s median with the splash dismissed at once by a key;\n"
                  "  %.3f s min, %.3f s median waiting out the splash's two seconds\n",
                  dismissed.min(), dismissed.median(), waited.min(), waited.median());
      std::printf("every output %dx%d; whole processes: wall s, CPU s, peak MB (min / median); ours' wall less the "
                  "mouse-rest wait\n",
                  kOutput.width, kOutput.height);
    }
    for (const codec_job& c : kCodecs) {
      if (!codec_filter.empty() && ("," + codec_filter + ",").find("," + std::string(c.name) + ",") == std::string::npos)
        continue;
      const std::string ours_out = dir + "/ours.mov", one_out = dir + "/ffmpeg1.mov", any_out = dir + "/ffmpeg.mov";
      figures job, wait, startup, wall, cpu, peak, one_wall, one_cpu, one_peak, any_wall, any_cpu, any_peak;
      figures hb_wall, hb_cpu, hb_peak;
      const std::string hb_out = dir + "/handbrake.mp4";
      const bool handbrake = c.codec == FOUR_CC("avc1") && have_handbrake();
      our_run last;
      std::string args, hb_args;
      for (int r = 0; r < rounds; ++r) {
        std::remove(ours_out.c_str());
        last = run_child(argv[0], c, kOutput, source, ours_out);
        if (last.job < 0) break;
        job.v.push_back(last.job);
        wait.v.push_back(last.wait);
        startup.v.push_back(last.startup);
        wall.v.push_back(last.cost.wall - last.wait);
        cpu.v.push_back(last.cost.cpu);
        peak.v.push_back(last.cost.peak_mb);
        if (args.empty()) args = ffmpeg_args(c, last, ours_out);
        const process_cost one = run_ffmpeg(args, true, source, one_out);
        const process_cost any = run_ffmpeg(args, false, source, any_out);
        one_wall.v.push_back(one.wall);
        one_cpu.v.push_back(one.cpu);
        one_peak.v.push_back(one.peak_mb);
        any_wall.v.push_back(any.wall);
        any_cpu.v.push_back(any.cpu);
        any_peak.v.push_back(any.peak_mb);
        if (handbrake) {
          if (hb_args.empty()) hb_args = handbrake_args(last, ours_out);
          const process_cost hb = run_handbrake(hb_args, source, hb_out);
          if (hb.wall < 0) continue;
          hb_wall.v.push_back(hb.wall);
          hb_cpu.v.push_back(hb.cpu);
          hb_peak.v.push_back(hb.peak_mb);
        }
      }
      if (job.v.empty()) {
        std::printf("%-13s %-9s | the program's job did not finish\n", c.title, size_name.c_str());
        continue;
      }
      auto pair = [](const figures& f, const char* format) {
        char text[64];
        std::snprintf(text, sizeof text, format, f.min(), f.median());
        return std::string(text);
      };
      // The output's rate, as the ffmpeg side's fps filter has it.
      const size_t rate_at = args.find("fps=") + 4;
      const std::string rate = args.substr(rate_at, args.find(',', rate_at) - rate_at);
      std::printf("%s from %s\n", c.title, size_name.c_str());
      std::printf("    ours:          wall %s (wait %.2f apart), CPU %s, peak %s MB; job window %s, start-up %.3f\n",
                  pair(wall, "%.2f / %.2f").c_str(), wait.median(), pair(cpu, "%.2f / %.2f").c_str(),
                  pair(peak, "%.0f / %.0f").c_str(), pair(job, "%.2f / %.2f").c_str(), startup.median());
      std::printf("    ffmpeg -threads 1: wall %s, CPU %s, peak %s MB\n", pair(one_wall, "%.2f / %.2f").c_str(),
                  pair(one_cpu, "%.2f / %.2f").c_str(), pair(one_peak, "%.0f / %.0f").c_str());
      std::printf("    ffmpeg:        wall %s, CPU %s, peak %s MB\n", pair(any_wall, "%.2f / %.2f").c_str(),
                  pair(any_cpu, "%.2f / %.2f").c_str(), pair(any_peak, "%.0f / %.0f").c_str());
      std::printf("    ratios:        CPU / ffmpeg -threads 1 %.2f, wall / ffmpeg %.2f, job window / ffmpeg %.2f, "
                  "peak / ffmpeg %.2f\n",
                  cpu.min() / one_cpu.min(), wall.min() / any_wall.min(), job.min() / any_wall.min(),
                  peak.min() / any_peak.min());
      std::printf("    ours:   %s, %ld bytes, PSNR %.2f dB, status %d%s\n", describe(ours_out).c_str(),
                  file_bytes(ours_out), psnr_against_source(ours_out, source, rate), last.status,
                  decodes(ours_out) ? "" : ", DOES NOT DECODE");
      std::printf("    ffmpeg: %s, %ld bytes, PSNR %.2f dB; %s\n", describe(one_out).c_str(), file_bytes(one_out),
                  psnr_against_source(one_out, source, rate), args.c_str());
      if (!hb_wall.v.empty()) {
        std::printf("    HandBrakeCLI:  wall %s, CPU %s, peak %s MB\n", pair(hb_wall, "%.2f / %.2f").c_str(),
                    pair(hb_cpu, "%.2f / %.2f").c_str(), pair(hb_peak, "%.0f / %.0f").c_str());
        std::printf("    against it:    CPU / HandBrakeCLI %.2f, wall / HandBrakeCLI %.2f, job window / HandBrakeCLI "
                    "%.2f, peak / HandBrakeCLI %.2f\n",
                    cpu.min() / hb_cpu.min(), wall.min() / hb_wall.min(), job.min() / hb_wall.min(),
                    peak.min() / hb_peak.min());
        // Its rate conversion keeps source frames off their times (0, 1, 3, 6, 8, 9 for the
        // first six at 15 fps from 29.97), which the PSNR by time counts against it.
        std::printf("    HandBrakeCLI: %s, %ld bytes (video %ld, ours %ld), PSNR %.2f dB%s; %s\n",
                    describe(hb_out).c_str(), file_bytes(hb_out), video_bytes(hb_out), video_bytes(ours_out),
                    psnr_against_source(hb_out, source, rate), decodes(hb_out) ? "" : ", DOES NOT DECODE",
                    hb_args.c_str());
      } else if (c.codec == FOUR_CC("avc1")) {
        std::printf("    HandBrakeCLI:  %s\n", handbrake ? "did not finish" : "not to be had, left out");
      }
      test_env::run("uptime", &load);
      std::printf("    load: %s", load.c_str());
      std::fflush(stdout);
    }
  }
  test_env::run("uptime", &load);
  std::printf("load at the end: %s", load.c_str());
  test_env::run("rm -rf " + shell_quote(dir));
  return 0;
}
