/*
 * Runs the whole program inside the test process: run_program calls WinMain while a timer works
 * through a list of steps, then quits the main loop once the list is done. The item runners build
 * such a list around one source file, queue the dialog answers before starting the batch, and read
 * the item's outcome in the last step, while the program is still up. The other functions make
 * source media with ffmpeg, measure outputs through ffprobe and ffmpeg, and reduce logs and
 * folders to forms that tests can compare. The batch state is global to the process, so runs must
 * follow one another.
 */
#include "e2e_harness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <regex>
#include <sstream>

#include "engine/batch.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/app_main.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "platform/win32/win32_internal.h"
#include "shell/app.h"
#include "shell/winlayer/winshell.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace e2e {

namespace fs = std::filesystem;
using test_env::run;
using test_env::shell_quote;

// The paths in `out` are filled in before ffmpeg runs, so after a false return they may name files
// that do not exist.
bool make_sources(const std::string& folder, sources* out) {
  run("mkdir -p " + shell_quote(folder));
  out->folder = folder;
  out->movie = folder + "/pattern.mov";
  out->clip = folder + "/small.avi";
  out->wav = folder + "/tone.wav";
  out->png = folder + "/still.png";
  const std::string ff = "ffmpeg -v error -nostdin -y ";
  const std::vector<std::string> commands = {
      ff + "-f lavfi -i testsrc=s=640x480:r=30000/1001:d=3 -f lavfi -i sine=f=440:r=44100:d=3 "
           "-ac 2 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -c:a pcm_s16be -shortest " + shell_quote(out->movie),
      ff + "-f lavfi -i testsrc2=s=320x240:r=15:d=3 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p " +
          shell_quote(out->clip),
      ff + "-f lavfi -i sine=f=1000:r=44100:d=3 -ac 2 -c:a pcm_s16le " + shell_quote(out->wav),
      ff + "-f lavfi -i testsrc=s=320x240:d=1 -frames:v 1 " + shell_quote(out->png),
  };
  for (const std::string& c : commands) {
    if (run(c) != 0) {
      ADD_FAILURE() << "could not make a source: " << c;
      return false;
    }
  }
  return true;
}

// Both generated inputs are endless, so `-t` alone sets the length; 1.5 is passed as "1.500000".
// The folder of `path` must already exist.
bool make_small_mp4(const std::string& path, double seconds) {
  const std::string c = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi "
                        "-i sine=frequency=440:sample_rate=44100 -t " + std::to_string(seconds) +
                        " -c:v libx264 -pix_fmt yuv420p -c:a aac " + shell_quote(path);
  if (run(c) == 0) return true;
  ADD_FAILURE() << "could not make a source: " << c;
  return false;
}

// Wraps an action as a step that is done at its first run, so run_program moves on at the next
// tick and the action happens once.
step act(const std::string& what, const std::function<void()>& action) {
  return {what, [action] {
            action();
            return true;
          }};
}

// Says nothing of whether a batch ever began, so a step waiting on this belongs after the one that
// calls cmd_start.
bool batch_ended() { return g_batch.state == kBatchStopped && process_get_state() == kProcessIdle; }

std::vector<int16_t> batch_statuses() {
  std::vector<int16_t> out;
  for (SInt16 n = 0; n < SInt16(batch_item_count()); ++n) {
    batch_entry e{};
    batch_get_entry(n, &e);
    out.push_back(e.status());
  }
  return out;
}

namespace {

// The end of one item's run: the batch stops, and what became of the item is read.
void add_item_end(std::vector<step>& steps, item_result* r) {
  // The second step keeps `r` as a pointer, so the result must outlive run_program; both callers
  // hold it as a local across that call. If a step before it times out, the read is skipped and
  // the result keeps its initial values.
  steps.push_back({"the batch ends", batch_ended});
  steps.push_back(act("read the item", [r] {
    batch_entry e{};
    batch_get_entry(0, &e);
    r->status = e.status();
    r->log = test_env::read_file(fspath_of(g_batch.file));
    r->dialogs = joined(responder_log());
  }));
}

}  // namespace

item_result run_item(const std::string& source, const std::string& setting, const std::string& output,
                     const std::function<void()>& make_setting, int limit_seconds) {
  return run_item_steps(source,
                        {
                            {"the file is a batch item", [] { return batch_item_count() == 1; }},
                            act("apply the setting",
                                [=] {
                                  // `make_setting` comes first so that it can create the very
                                  // setting that is then applied by name.
                                  if (make_setting) make_setting();
                                  win_process_select_all();
                                  win_process_apply_named_setting(setting.c_str());
                                }),
                        },
                        output, limit_seconds);
}

item_result run_item_steps(const std::string& source, std::vector<step> steps, const std::string& output,
                           int limit_seconds) {
  item_result r;
  // The caller's steps come first, then start, wait and read: two steps passed in become five.
  // Capturing by reference works because run_program returns only after the steps are finished
  // with.
  steps.push_back(act("start", [&] {
    responder_script("save", "", responder_answer{1, output, {}});
    responder_script("message", "", responder_answer{1, "", {}});
    cmd_start();
  }));
  add_item_end(steps, &r);
  EXPECT_EQ(run_program({source}, steps, limit_seconds), 0);
  return r;
}

item_result run_builtin(const std::string& source, const std::string& setting, const std::string& out_folder,
                        const std::function<void()>& inside, int limit_seconds) {
  item_result r;
  const std::string stem = fs::path(source).stem().string();
  std::vector<step> steps = {
      {"the source is a batch item", [] { return batch_item_count() == 1; }},
      act("apply the setting and start",
          [&] {
            // `inside` runs within the started program, ahead of the lookup, so what it prepares
            // is there when the setting is loaded by name.
            if (inside) inside();
            // The extension is the one the setting's format gives.
            if (settings_load_named(setting.c_str()) != noErr) ADD_FAILURE() << "no setting " << setting;
            char ext[64] = {};
            media_out_extension(ext);
            win_process_select_all();
            win_process_apply_named_setting(setting.c_str());
            // No dot is added between stem and extension, so `ext` has to bring its own: "pattern"
            // with ".mov" gives "pattern.mov" in `out_folder`.
            responder_script("save", "", responder_answer{1, out_folder + "/" + stem + ext, {}});
            for (int i = 0; i < 8; ++i) responder_script("message", "", responder_answer{1, "", {}});
            cmd_start();
          }),
  };
  add_item_end(steps, &r);
  EXPECT_EQ(run_program({source}, steps, limit_seconds), 0);
  return r;
}

// Each tick tries the current step once, about every 20 ms, and goes on when it returns true. The
// limit is per step, since the clock restarts after each: with a limit of 60, three steps may take
// almost 180 s together. An empty list quits at the first tick of the running main loop.
int run_program(const std::vector<std::string>& args, const std::vector<step>& steps, int limit_seconds) {
  test_qt_app();
  platform_set_arguments(args);
  size_t at = 0;
  bool busy = false, stopping = false;
  QElapsedTimer clock;
  clock.start();
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // A step may run the program's own loops, which fire this timer again.
    if (busy || stopping || !g_main_loop_running) return;
    busy = true;
    if (at < steps.size() && steps[at].run()) {
      ++at;
      clock.restart();
    } else if (at < steps.size() && clock.elapsed() > qint64(limit_seconds) * 1000) {
      ADD_FAILURE() << "step not done in " << limit_seconds << " s: " << steps[at].what;
      at = steps.size();
    }
    if (at >= steps.size()) {
      // Set before quitting so that ticks during shutdown do nothing, and so that the check after
      // WinMain can tell a scripted end from the program leaving by itself.
      stopping = true;
      app_set_quit();
    }
    busy = false;
  });
  timer.start();
  int code = WinMain(nullptr, nullptr, nullptr, 1);
  timer.stop();
  EXPECT_TRUE(stopping) << "the program ended before its script";
  return code;
}

// Keys are the section and ffprobe's name, such as "video.width" or "format.duration". The map is
// empty when ffprobe fails.
std::map<std::string, std::string> probe(const std::string& path) {
  std::map<std::string, std::string> out;
  std::string text;
  if (run("ffprobe -v error -count_frames -show_entries "
          "format=format_name,duration:stream=codec_type,codec_name,width,height,avg_frame_rate,r_frame_rate,"
          "nb_read_frames,sample_rate,channels,sample_fmt,duration -of default " +
              shell_quote(path),
          &text) != 0)
    return out;
  std::istringstream in(text);
  std::string line, section;
  std::map<std::string, std::string> block;
  while (std::getline(in, line)) {
    if (line == "[STREAM]" || line == "[FORMAT]") {
      block.clear();
    } else if (line == "[/STREAM]") {
      section = block["codec_type"];
      // The first stream of each kind wins; a second audio track finds "audio.codec_name" already
      // present and is dropped.
      if ((section == "video" || section == "audio") && !out.count(section + ".codec_name"))
        for (auto& [k, v] : block) out[section + "." + k] = v;
    } else if (line == "[/FORMAT]") {
      for (auto& [k, v] : block) out["format." + k] = v;
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      block[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return out;
}

// Returns the average PSNR in dB, 999 for identical pictures, and -1 when there is no picture
// stream or ffmpeg printed no figure.
double psnr_against_source(const std::string& output, const std::string& source, const std::string& source_filter,
                           const std::string& region) {
  auto p = probe(output);
  // A single picture has no average rate; its stream's rate serves.
  std::string rate = p["video.avg_frame_rate"];
  if (rate.empty() || rate == "0/0") rate = p["video.r_frame_rate"];
  if (p["video.width"].empty() || rate.empty() || rate == "0/0") return -1;
  // The source is brought to the output's rate, filtered, then scaled, and only then cut by
  // `region`, so `region` counts in the output's pixels and applies alike to both. For a 320x240
  // output at 15/1 without extra filters the source chain is
  // "fps=15/1,scale=320:240:flags=area,format=rgb24".
  const std::string filter = "[1:v]fps=" + rate + (source_filter.empty() ? "" : "," + source_filter) + ",scale=" + p["video.width"] + ":" +
                             p["video.height"] + ":flags=area" + (region.empty() ? "" : "," + region) +
                             ",format=rgb24[ref];[0:v]" + (region.empty() ? "" : region + ",") + "format=rgb24[out];"
                             "[out][ref]psnr";
  std::string text;
  // ffmpeg reports the PSNR on stderr at its normal log level, hence the redirection and no `-v
  // error`.
  run("ffmpeg -nostdin -nostats -i " + shell_quote(output) + " -i " + shell_quote(source) + " -lavfi " +
          shell_quote(filter) + " -an -f null - 2>&1",
      &text);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("PSNR .*average:([0-9.]+|inf)"))) return -1;
  return m[1] == "inf" ? 999.0 : std::stod(m[1]);
}

// Turns each run of digits into one "#", so logs differing only in numbers compare equal: "12:05"
// becomes "#:#". CR, LF and CRLF all end a line, and empty lines vanish.
std::vector<std::string> log_lines(const std::string& log_text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : log_text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(std::regex_replace(line, std::regex("[0-9]+"), "#"));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::regex_replace(line, std::regex("[0-9]+"), "#"));
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Empty parts are dropped: "a,,b," split by a comma gives "a" and "b".
std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, by))
    if (!part.empty()) out.push_back(part);
  return out;
}

// Maps each file's relative path to its size and write time, so equal maps before and after mean
// no file was added, removed, resized or given a new time. Contents are not read. A folder that
// cannot be opened gives an empty map.
std::map<std::string, std::string> folder_state(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto when = it->last_write_time().time_since_epoch().count();
    out[fs::relative(it->path(), folder).string()] =
        std::to_string(it->file_size()) + " " + std::to_string(when);
  }
  return out;
}

// Names come out sorted, since they are taken from the map's keys.
std::vector<std::string> files_under(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& [name, state] : folder_state(folder)) out.push_back(name);
  return out;
}

bool screenshot(const std::string& name) {
  const std::string dir = std::string(BRIXEL_BIN_DIR) + "/../test-artifacts/e2e";
  run("mkdir -p " + shell_quote(dir));
  return win32_save_screenshot(winshell_frame_hwnd(), dir + "/" + name + ".png");
}

}  // namespace e2e
