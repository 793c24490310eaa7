// The end-to-end harness: sources made with the ffmpeg command, the real program
// run in this process (one case per process) with a script of steps driven from its
// own event loop, and readers of what it leaves behind (ffprobe figures, PSNR
// against the source, the batch log, folder contents).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The four sources of every case, 3 s each, in one folder of their own.
struct sources {
  std::string folder;
  std::string movie;  // 640x480 29.97 fps pattern with a 44.1 kHz stereo tone (.mov)
  std::string clip;   // 320x240 15 fps pattern, no sound (.avi)
  std::string wav;    // 44.1 kHz stereo 16-bit tone
  std::string png;    // 320x240 still
};
// Makes them with ffmpeg; false (and a test failure) when that fails.
bool make_sources(const std::string& folder, sources* out);
// An H.264/AAC movie the program did not make at `path`: 160 x 120 at 25 frames a
// second with a 440 Hz tone, `seconds` long; false (and a test failure) when
// ffmpeg fails.
bool make_small_mp4(const std::string& path, double seconds);

// One step of a run: called again and again from inside the program's event loop
// until it answers true, then the next step starts.
struct step {
  std::string what;
  std::function<bool()> run;
};

// Runs the program (its WinMain) with `args` as the command line. The steps run in
// order once the program is up; after the last the program is asked to quit. When
// a step is not done within `limit_seconds` of its start the run fails naming it
// and the program is asked to quit. Answers WinMain's exit code.
int run_program(const std::vector<std::string>& args, const std::vector<step>& steps,
                int limit_seconds = 120);

// A step that is done at once after doing `action`.
step act(const std::string& what, const std::function<void()>& action);

// True once the batch has stopped and the engine is idle: the end of a run.
bool batch_ended();
// Every batch item's status, in the batch's order.
std::vector<int16_t> batch_statuses();

// One source through one setting: the source is the batch's one item (from the
// command line), the setting (made first by `make_setting` when given) is applied,
// the output is saved at `output` and a message is answered with OK. Answers the
// item's status, the batch log and every dialog asked ("kind: text" lines).
struct item_result {
  int status = -1;
  std::string log, dialogs;
};
item_result run_item(const std::string& source, const std::string& setting, const std::string& output,
                     const std::function<void()>& make_setting = nullptr, int limit_seconds = 240);

// The same run with the steps before the start given: `steps` bring the item and
// its setting about (the first waits for the source to be an item); then the batch
// starts, the output is saved at `output`, a message is answered with OK, and the
// batch's first item is read once it stops.
item_result run_item_steps(const std::string& source, std::vector<step> steps, const std::string& output,
                           int limit_seconds = 240);

// One built-in setting on one source as a batch runs it: the source (from the
// command line) is the batch's one item, `inside` runs once the program is up,
// the setting is applied, the output is saved in `out_folder` under the source's
// stem and the extension the setting gives, and every message is answered with OK.
item_result run_builtin(const std::string& source, const std::string& setting, const std::string& out_folder,
                        const std::function<void()>& inside = nullptr, int limit_seconds = 150);

// Every built-in setting the program writes, in the order of the settings folder,
// with the refusal text of those that name a codec this system has no encoder for
// (empty for the others). The table lives beside the cases that run it on one movie.
struct builtin_setting {
  std::string name;
  std::string missing_codec;
};
std::vector<builtin_setting> builtin_settings();

// The figures ffprobe gives for a file: "format.format_name", "format.duration",
// "video.codec_name", "video.width", "video.height", "video.avg_frame_rate",
// "video.r_frame_rate",
// "video.nb_read_frames", "audio.codec_name", "audio.sample_rate", "audio.channels",
// "audio.sample_fmt" ... (first stream of each kind); empty when ffprobe fails.
std::map<std::string, std::string> probe(const std::string& path);

// Mean PSNR (dB) of the output's frames against the source's frames scaled to the
// output's size and taken at the output's rate; negative when it cannot be measured.
// `source_filter` (ffmpeg's, e.g. "crop=80:120:80:0") is applied to the source first;
// `region` (a crop filter) picks the part of both pictures compared.
double psnr_against_source(const std::string& output, const std::string& source,
                           const std::string& source_filter = "", const std::string& region = "");

// The lines of a batch's log text, each with its digits turned into '#'.
std::vector<std::string> log_lines(const std::string& log_text);

// The lines, each ended by a newline: one text for messages and comparisons.
std::string joined(const std::vector<std::string>& lines);
// The non-empty parts of `s` between the `by`s.
std::vector<std::string> split(const std::string& s, char by);

// Name, size and modification time of every file under `folder`, for comparing.
std::map<std::string, std::string> folder_state(const std::string& folder);
// Every file under `folder` (relative names).
std::vector<std::string> files_under(const std::string& folder);

// Saves a screenshot of the program's frame to build/test-artifacts/e2e/<name>.png.
bool screenshot(const std::string& name);

// A user's acts in the Advanced Settings window: a click on the tab of a panel
// group; a pick in a pop-up, a click on a radio button, a check box (to `value`)
// or a push button (value -1) of a panel.
void settings_click_tab(int tab);
void settings_choose(int panel, int item, int value);
// A user's typing of `text` into a field of a panel.
void settings_type(int panel, int item, const char* text);
// A step that opens the window from the Windows menu over every item, done once
// the window is shown.
step settings_window_opened();
// Saves the window's setting under `name` (the name dialog answered) and applies
// it to the selected items with OK.
void settings_save_and_apply(const std::string& name);
// The setting a user makes in the window, as run_item's make_setting: the window
// opened from the Windows menu over the selected item, `edits` made on its tabs, the
// setting saved as `name` and applied with OK; `applied` (when given) is then the
// item's setting name.
std::function<void()> edited_in_window(const std::string& name, const std::function<void()>& edits,
                                       std::string* applied = nullptr);

}  // namespace e2e
