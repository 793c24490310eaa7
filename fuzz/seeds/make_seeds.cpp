// Makes the fuzz targets' seed corpus: small valid inputs of every reader, written
// by the program's own writers where it has one and by the ffmpeg command for the
// formats it only reads. Usage: brixel_fuzz_seeds OUTPUT-FOLDER (one folder per
// target beneath it).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/resume.h"
#include "platform/quickdraw/qdpict.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "settings/deflt.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "shell/prefs.h"
#include "shell/report.h"

namespace fs = std::filesystem;

namespace {

// The work folder lies inside the output folder and is removed at the end of main. Files made
// there by one step are used by later ones.
std::string g_out, g_work;
int g_failures = 0;

// A file that cannot be opened gives an empty string, which seed counts as a failure.
std::string read_bytes(const std::string& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Empty bytes stand for a seed that could not be made, so callers pass on whatever they got and
// leave the reporting and counting to this function.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "no seed %s/%s\n", target.c_str(), name.c_str());
    ++g_failures;
    return;
  }
  fs::create_directories(g_out + "/" + target);
  if (FILE* f = std::fopen((g_out + "/" + target + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}
// A null handle becomes an empty string and is counted as a failure. The bytes are copied out, and
// the caller still has to release h.
void seed_handle(const std::string& target, const std::string& name, Handle h) {
  seed(target, name, h ? std::string(*h, size_t(GetHandleSize(h))) : std::string());
}

FSSpec spec(const std::string& path) {
  FSSpec s{};
  fspath_set(&s, path);
  return s;
}

// A file made by ffmpeg in the work folder; its path, or "" when that failed.
std::string ffmpeg(const std::string& leaf, const std::string& args) {
  std::string path = g_work + "/" + leaf;
  // ffmpeg picks the container from the extension of the output name, so the leaf decides the
  // format. The arguments stand unquoted because they hold several options.
  std::string cmd = "ffmpeg -v error -nostdin -y " + args + " '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  return path;
}

// Must run before movie_seeds and batch_seeds, which open some of these files again in the work
// folder.
void media_seeds() {
  // Kept tiny: 0.6 seconds at 5 frames a second is 3 pictures of 16 by 12, and the tone at 8000 Hz
  // is 4800 samples.
  const std::string v = "-f lavfi -i testsrc=s=16x12:r=5:d=0.6 ";
  const std::string a = "-f lavfi -i sine=f=440:r=8000:d=0.6 ";
  struct {
    const char* target;
    const char* leaf;
    std::string args;
  } files[] = {
      {"movie_file", "mjpeg-pcm-faststart.mov", v + a + "-c:v mjpeg -c:a pcm_s16be -movflags +faststart"},
      {"movie_file", "raw-ima4.mov", v + a + "-c:v rawvideo -pix_fmt rgb24 -c:a adpcm_ima_qt"},
      {"movie_file", "mpeg4-aac.mp4", v + a + "-c:v mpeg4 -c:a aac -b:a 16k"},
      {"import_avi", "mjpeg-pcm.avi", v + a + "-c:v mjpeg -c:a pcm_s16le"},
      {"import_avi", "mpeg4-mp3.avi", v + a + "-c:v mpeg4 -c:a libmp3lame -b:a 32k"},
      {"import_wav", "pcm16.wav", a + "-c:a pcm_s16le"},
      {"import_wav", "adpcm.wav", a + "-c:a adpcm_ima_wav"},
      {"import_aiff", "pcm16.aif", a + "-c:a pcm_s16be"},
      {"import_mpeg", "mpeg1-mp2.mpg", "-f lavfi -i testsrc=s=32x16:r=25:d=0.4 " + a +
                                           "-c:v mpeg1video -c:a mp2 -b:a 32k -ar 32000"},
      {"import_mp3", "mono.mp3", a + "-c:a libmp3lame -b:a 32k"},
      {"still", "small.png", "-f lavfi -i testsrc=s=8x6 -frames:v 1"},
      {"still", "small.jpg", "-f lavfi -i testsrc=s=8x6 -frames:v 1"},
      {"still", "small.gif", "-f lavfi -i testsrc=s=8x6 -frames:v 1"},
      {"still", "small.bmp", "-f lavfi -i testsrc=s=8x6 -frames:v 1"},
  };
  for (auto& f : files) {
    std::string path = ffmpeg(f.leaf, f.args);
    // A failed ffmpeg run costs only its own seed, for instance when an encoder is not built in;
    // the loop goes on.
    seed(f.target, f.leaf, path.empty() ? "" : read_bytes(path));
  }
}

// Movies the program writes: flattened with the movie atom first, with and without
// a compressed movie atom, and a movie kept in a file's fork.
void movie_seeds() {
  // Made by media_seeds. Without it the movie seeds are given up and counted as one failure.
  std::string source = g_work + "/mjpeg-pcm-faststart.mov";
  FSSpec in = spec(source);
  int16_t ref = 0;
  Movie m = nullptr;
  if (OpenMovieFile(&in, &ref, fsRdPerm) != noErr ||
      NewMovieFromFile(&m, ref, nullptr, nullptr, newMovieActive, nullptr) != noErr) {
    std::fprintf(stderr, "cannot open %s\n", source.c_str());
    ++g_failures;
    return;
  }
  // The file reference is no longer needed once the movie is built; the steps below work from m.
  CloseMovieFile(ref);
  for (bool compressed : {false, true}) {
    std::string leaf = compressed ? "flattened-compressed-header.mov" : "flattened.mov";
    FSSpec out = spec(g_work + "/" + leaf);
    // The movie atom goes into the data fork and ahead of the media data, so the whole movie can
    // be read from one plain file.
    int32_t flags = flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData;
    if (compressed) flags |= flattenCompressMovieResource;
    Movie none = FlattenMovieData(m, flags, &out, FOUR_CC("TVOD"), 0,
                                  createMovieFileDeleteCurFile | createMovieFileDontCreateMovie |
                                      createMovieFileDontCreateResFile);
    // The flags ask for no new movie, but one that is returned all the same is released.
    if (none) DisposeMovie(none);
    seed("movie_file", leaf, read_bytes(fspath_of(out)));
  }
  FSSpec forked = spec(g_work + "/in-fork.mov");
  Movie unused = nullptr;
  if (CreateMovieFile(&forked, FOUR_CC("TVOD"), 0, createMovieFileDeleteCurFile | createMovieFileDontCreateMovie,
                      &ref, &unused) == noErr) {
    int16_t id = 0;
    AddMovieResource(m, ref, &id, nullptr);
    // The file is closed before its fork is read back. A fork is an ordinary file beside the main
    // one, with ".#res" added to the name.
    CloseMovieFile(ref);
    seed("movie_fork", "in-fork.mov.#res", read_bytes(g_work + "/in-fork.mov.#res"));
  }
  // Released last, because both flattened files and the fork are written from it.
  DisposeMovie(m);
}

// The file made here also serves prefs_seeds as the target of its alias, so this must run first.
void resource_seeds() {
  FSSpec f = spec(g_work + "/resources");
  FSpCreateResFile(&f, FOUR_CC("Brx\xA8"), FOUR_CC("rsrc"), 0);
  SInt16 ref = FSpOpenResFile(&f, fsRdWrPerm);
  if (ref <= 0) return;
  UseResFile(ref);
  const char* texts[] = {"one", "a longer resource with a name", ""};
  SInt16 id = 128;
  for (const char* t : texts) {
    Handle h = nullptr;
    PtrToHand(t, &h, long(std::strlen(t)));
    AddResource(h, FOUR_CC("TEXT"), id++, reinterpret_cast<ConstStr255Param>(id == 129 ? "\x04name" : ""));
  }
  // Forty zero bytes under a negative ID and without a name, to vary what the fork's map holds.
  Handle h = NewHandleClear(40);
  AddResource(h, FOUR_CC("BXzz"), -1, nullptr);
  // Writes the resources out before the file is closed and its fork read back.
  UpdateResFile(ref);
  CloseResFile(ref);
  seed("resource_fork", "three-types.#res", read_bytes(g_work + "/resources.#res"));
}

void prefs_seeds() {
  g_prefs_spec = spec(g_work + "/Brixel 4.0 Prefs");
  prefs_default();
  FSSpec target = spec(g_work + "/resources");
  AliasHandle alias = nullptr;
  if (NewAlias(nullptr, &target, &alias) == noErr && alias) {
    g_prefs_last_batch = reinterpret_cast<Handle>(alias);
    // The record's size field is taken from the handle itself, so that it agrees with the alias
    // stored beside it.
    g_prefs.last_batch_alias_size = uint32_t(GetHandleSize(g_prefs_last_batch));
  }
  prefs_update();
  seed("prefs", "defaults-with-alias", read_bytes(fspath_of(g_prefs_spec)));
  // The preferences file is closed and its number reset, so that later code does not take it for
  // an open file.
  if (g_prefs_resfile > 0) CloseResFile(g_prefs_resfile);
  g_prefs_resfile = 0;
}

// The defaults are looked for under BRIXEL_HOME, which main points at the work folder beforehand.
void settings_seeds() {
  panel_list_register_all();
  set_curr_deflt();
  if (settings_make_defaults() != 0) {
    ++g_failures;
    return;
  }
  // A few of the built-in settings' files: their forks, and the packed setting alone.
  int kept = 0;
  for (auto& e : fs::recursive_directory_iterator(std::string(std::getenv("BRIXEL_HOME")) + "/Brixel Settings")) {
    std::string p = e.path().string();
    // The length is tested first, because a name shorter than the five characters of ".#res" would
    // make the substr position wrap round.
    if (!e.is_regular_file() || p.size() < 5 || p.substr(p.size() - 5) != ".#res") continue;
    if (kept++ % 23 != 0) continue;  // one in every 23, from across the folders
    // kept has already been raised by one: the matches counted 0, 23 and 46 become setting-1,
    // setting-24 and setting-47.
    std::string name = "setting-" + std::to_string(kept);
    seed("settings_file", name + ".#res", read_bytes(p));
    // Dropping the ".#res" ending gives the main file's path, which is what the resource calls
    // expect.
    FSSpec s = spec(p.substr(0, p.size() - 5));
    SInt16 ref = FSpOpenResFile(&s, fsRdPerm);
    if (ref <= 0) continue;
    UseResFile(ref);
    Handle packed = Get1IndResource(kSettingResType, 1);
    // The handle belongs to the open resource file, so its bytes must be copied before
    // CloseResFile releases it.
    seed_handle("packed_settings", name, packed);
    CloseResFile(ref);
  }
}

void batch_seeds() {
  batch_init();
  FSSpec file = spec(g_work + "/Seed Batch");
  if (batch_new(&file) != noErr) {
    ++g_failures;
    return;
  }
  // The order fixes the numbers used below: item 0 is the AVI file and item 1 the WAV file.
  for (const char* leaf : {"mjpeg-pcm.avi", "pcm16.wav"}) {
    FSSpec item = spec(g_work + "/" + leaf);
    batch_add(&item, "QuickTime CD-ROM", 1, 0);
  }
  // A Rect is top, left, bottom, right, so this is 12 wide and 8 high and lies inside the 16 by 12
  // picture.
  Rect crop{2, 2, 10, 14};
  batch_put_manual_crop(0, &crop);
  batch_put_inout(0, 100, 400);
  batch_put_poster_time(1, 50);
  Handle queue = NewHandleClear(64);
  Handle block = nullptr;
  if (resume_pack(queue, &block) == noErr && block) {
    batch_put_resume_block(0, block);
    seed_handle("resume_block", "with-queue", block);
    DisposeHandle(block);
  }
  DisposeHandle(queue);
  if (resume_pack(nullptr, &block) == noErr && block) {
    seed_handle("resume_block", "without-queue", block);
    DisposeHandle(block);
  }
  // Closed before the fork is read, so that the seed holds the finished batch.
  batch_close();
  seed("batch_file", "two-items.#res", read_bytes(g_work + "/Seed Batch.#res"));

  FSSpec from = spec(g_work + "/Seed Batch"), target = spec(g_work + "/pcm16.wav");
  AliasHandle alias = nullptr;
  if (NewAlias(&from, &target, &alias) == noErr) seed_handle("alias", "relative", reinterpret_cast<Handle>(alias));
  if (alias) DisposeHandle(reinterpret_cast<Handle>(alias));
  // Cleared because the handle was just disposed; if the next call fails without setting it, the
  // old handle must not be disposed again.
  alias = nullptr;
  if (NewAliasMinimal(&target, &alias) == noErr) seed_handle("alias", "minimal", reinterpret_cast<Handle>(alias));
  if (alias) DisposeHandle(reinterpret_cast<Handle>(alias));
}

// Pictures: one recorded from drawing calls, one of pixels, and the same as a file.
void picture_seeds() {
  Rect frame{0, 0, 24, 32};
  GWorldPtr world = nullptr;
  if (NewGWorld(&world, 32, &frame, nullptr, nullptr, 0) != noErr) return;
  CGrafPtr saved;
  GDHandle saved_device;
  // The current port is remembered so that it can be put back before the offscreen world is
  // disposed.
  GetGWorld(&saved, &saved_device);
  SetGWorld(world, nullptr);
  // Drawing calls from here to ClosePicture are recorded into the picture.
  PicHandle drawn = OpenPicture(&frame);
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  Rect r{2, 2, 12, 20};
  PaintRect(&r);
  FrameOval(&frame);
  MoveTo(1, 1);
  LineTo(30, 22);
  TextSize(9);
  MoveTo(2, 20);
  // A Pascal string: a length byte of 3, then the text. The literal is split because the letters
  // A, b and c are hex digits and would be read as part of the \x03 escape.
  DrawString(reinterpret_cast<const unsigned char*>("\x03" "Abc"));
  ClosePicture();
  seed_handle("pict", "drawn.pict", drawn);
  std::vector<uint8_t> pixels;
  if (qd_pict_from_pixmap(*GetGWorldPixMap(world), &pixels)) {
    std::string bytes(pixels.begin(), pixels.end());
    seed("pict", "pixels.pict", bytes);
    // A picture file carries a 512-byte header before the picture data, which the bare form above
    // does not have.
    seed("still", "pixels.pct", std::string(512, '\0') + bytes);
  }
  SetGWorld(saved, saved_device);
  if (drawn) KillPicture(drawn);
  DisposeGWorld(world);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brixel_fuzz_seeds OUTPUT-FOLDER\n");
    return 2;
  }
  g_out = fs::absolute(argv[1]).string();
  std::error_code ec;
  // Everything already in the output folder is deleted, so it must not be one that holds other
  // files.
  fs::remove_all(g_out, ec);
  fs::create_directories(g_out);
  g_work = g_out + "/.work";
  fs::create_directories(g_work + "/program");
  // Set before any of the program's own code is called, so that its files go to the work folder.
  setenv("BRIXEL_HOME", (g_work + "/program").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  report_hooks hooks = report_get_hooks();
  hooks.message_box = [](const char* text, const char*) { std::fprintf(stderr, "report: %s\n", text); };
  report_set_hooks(&hooks);

  // The order matters: the media files feed the movie and batch seeds, and the resource file feeds
  // the preferences seed.
  media_seeds();
  movie_seeds();
  resource_seeds();
  prefs_seeds();
  settings_seeds();
  batch_seeds();
  picture_seeds();
  fs::remove_all(g_work, ec);
  // A missing seed makes a thinner corpus, not a broken build.
  if (g_failures) std::fprintf(stderr, "brixel_fuzz_seeds: %d seeds could not be made\n", g_failures);
  return 0;
}
