/*
 * Gathers a plain-text description of the machine and saves it where the user chooses.
 * cfg_report_text builds one string in a fixed order, from versions, processor and memory to the
 * AVI and QuickTime codecs, and cuts it to the limit. Formatted pieces pass through the bounded
 * add, while headings and ready-made strings are appended directly. cfg_report_save creates and
 * opens the file, cfg_report_write fills it, and the save closes it again.
 */
#include "shell/winlayer/control.h"
#include "shell/cfg_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/companion/winapi_sysinfo.h"
#include "platform/companion/winapi_windows.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/sound.h"
#include "platform/toolbox/stdfile.h"
#include "shell/alert.h"
#include "shell/report.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/other/comp_rm.h"
#include "shell/stubs.h"
#include "shell/util/str.h"
#include "shell/web.h"
#include "shell/winlayer/winshell.h"
#include "backends/avi/avi_codecs.h"

namespace {

const char* const kEnd = "\r\n";
const std::string kSeparator(79, '-');

// Both tables are indexed by the processor ID, 0 to 7, so they must keep eight entries in the same
// order. They differ only from entry 5 on.
const char* const kCpuNoMmx[] = {"8086/88", "Unknown", "80286", "80386", "80486",
                                 "Pentium(R) Processor", "Pentium II Processor",
                                 "Processor without MMX beyond the PentiumPro6(R) Processor"};
const char* const kCpuMmx[] = {"8086/88", "Unknown", "80286", "80386", "80486",
                               "Pentium MMX(R) Processor", "PentiumPro(R) Processor",
                               "Processor with MMX beyond the PentiumPro6(R) Processor"};

// Appends printf-style text; names from outside go through a bounded buffer.
void add(std::string* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call appends at most 1023 characters, and what is cut comes off the end, line break
// included. Callers therefore limit outside strings with precisions such as %.200s.
void add(std::string* t, const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  *t += buf;
}

// The highest byte comes first: 0x696D636F gives "imco". A zero byte in the code ends the text
// early.
std::string ostype_reading_order(OSType code) {
  char s[5];
  for (int i = 0; i < 4; ++i) s[i] = char((code >> (24 - 8 * i)) & 0xFF);
  s[4] = 0;
  return s;
}

}  // namespace

void cfg_report_component_list(OSType type, std::string* text) {
  // Zero fields match anything, so only the type narrows the search.
  ComponentDescription want{type, 0, 0, 0, 0};
  long count = CountComponents(&want);
  Component c = nullptr;
  for (long i = 0; i < count; ++i) {
    // Each search goes on from the component found before, and null starts at the beginning. The
    // search may end before the count is reached, hence the check below.
    c = FindNextComponent(c, &want);
    if (!c) break;
    ComponentDescription cd{};
    const char* name = nullptr;
    // Since c has already moved on, a failure here loses one entry and not the rest of the list.
    if (GetComponentInfo(c, &cd, &name) != noErr) continue;
    char version[32];
    str_version(UInt32(GetComponentVersion(c)), version);
    add(text, "      %.200s v%s (%s, %s)%s", name ? name : "", version,
        ostype_reading_order(cd.componentSubType).c_str(),
        ostype_reading_order(cd.componentManufacturer).c_str(), kEnd);
  }
}

void cfg_report_qt_components(std::string* text) {
  *text += kSeparator + kEnd + "QUICKTIME" + kEnd;
  *text += std::string("   Video Codecs:") + kEnd;
  cfg_report_component_list(FOUR_CC("imco"), text);
  *text += std::string("   Audio Codecs:") + kEnd;
  cfg_report_component_list(FOUR_CC("scom"), text);
  *text += std::string("   Export Components:") + kEnd;
  cfg_report_component_list(FOUR_CC("spit"), text);
}

std::string cfg_report_text() {
  std::string t;
  char date[64], time[64];
  str_date_now(date);
  str_time_now(time);
  add(&t, "System Configuration Report, %s, %s%s", date, time, kEnd);
  std::string app = WINAPI_GetVersionInfo(winshell_instance());
  if (!app.empty()) add(&t, "App build # %.100s%s", app.c_str(), kEnd);
  std::string lib = WINAPI_GetVersionInfoOfDLL("bxp3avi.dll");
  if (!lib.empty()) add(&t, "BXP3AVI.DLL build # %.100s%s", lib.c_str(), kEnd);
  t += kSeparator + kEnd;
  SInt32 cpu = WINAPI_GetCPUID();
  bool mmx = WINAPI_IsMMX();
  // The ID is signed, so both ends are checked before it is used as an index.
  if (cpu >= 0 && cpu <= 7)
    add(&t, "Machine ID=%s", (mmx ? kCpuMmx : kCpuNoMmx)[cpu]);
  else if (cpu == 0x8005)
    t += "AMD K6, ";
  else
    add(&t, "Unknown CPU (ID is %d), ", int(cpu));
  t += mmx ? "CPU supports MMX" : "CPU does not support MMX";
  t += kEnd;
  WINAPI_MemoryStatus m{};
  WINAPI_GetMemoryInfo(&m);
  // Sizes are divided before they are narrowed to long: 268435456 bytes print as 262144K.
  add(&t, "Approx %ld%% memory used, %ldK physical memory, %ldk free physical memory%s",
      long(m.memory_load), long(m.total_physical / 1024), long(m.free_physical / 1024), kEnd);
  add(&t, "Approx %ldK of paging file, %ldK free of paging file%s", long(m.total_paging / 1024),
      long(m.free_paging / 1024), kEnd);
  add(&t, "Approx %ldK of address space, %ldK free user space%s", long(m.total_address / 1024),
      long(m.free_address / 1024), kEnd);
  t += kSeparator + kEnd + kEnd;
  WINAPI_OSVersionRecord os{};
  WINAPI_GetOSVersionRecord(&os);
  add(&t, "OS Version %ld.%ld, build %ld, platform ID=%ld\r\nAdditional version info:%.127s%s",
      long(os.major), long(os.minor), long(os.build), long(os.platform_id), os.service_pack, kEnd);
  std::string qt = qt_codec_version_text();
  t += (qt.empty() ? std::string("QuickTime version unknown") : qt) + kEnd;
  t += comp_RM_installed_text() + kEnd;
  NumVersion snd = SndSoundManagerVersion();
  // The second byte holds two numbers of four bits each: majorRev 3 with minorAndBugRev 0x36
  // prints as 3.3.6.
  add(&t, "Sound Manager version %ld.%ld.%ld%s", long(snd.majorRev), long(snd.minorAndBugRev >> 4),
      long(snd.minorAndBugRev & 0x0F), kEnd);
  bool any_avi = false;
  std::vector<vcm_codec_info> vcm = avi_vcm_codecs();
  if (!vcm.empty()) {
    any_avi = true;
    t += kSeparator + kEnd + "VCM Codecs:" + kEnd;
    for (const vcm_codec_info& c : vcm) {
      if (c.handler == 0x01020304) continue;
      // The low byte comes first here, the reverse of ostype_reading_order: 0x64697663 reads
      // "cvid".
      char code[5] = {char(c.handler), char(c.handler >> 8), char(c.handler >> 16),
                      char(c.handler >> 24), 0};
      add(&t, "  %.100s ('%s', %.100s), Version:%ld%s", c.name.c_str(), code,
          c.description.c_str(), long(c.version), kEnd);
      // The label is read from the driver's own file, and an empty answer prints as "none".
      std::string label = WINAPI_GetVersionInfoOfDLL(c.driver.c_str());
      add(&t, "  Driver:%.100s  Version label:%.100s%s%s", c.driver.c_str(),
          label.empty() ? "none" : label.c_str(), kEnd, kEnd);
    }
  }
  std::vector<acm_format_info> acm = avi_acm_formats();
  if (!acm.empty()) {
    any_avi = true;
    t += kSeparator + kEnd + "ACM Formats:" + kEnd;
    for (const acm_format_info& f : acm) {
      add(&t, "  %.100s%s  ID:%ld. -- ", f.name.c_str(), kEnd, long(f.id));
      if (f.has_44k) t += "44Khz ";
      if (f.has_8000 && f.has_16000) t += "8000/16000 ";
      t += f.has_8000 ? "8000 " : "no 8000 ";
      if (f.variable_rate) t += "variable samplerate";
      t += std::string(kEnd) + kEnd;
    }
  }
  if (any_avi) t += kSeparator + kEnd;
  cfg_report_qt_components(&t);
  // At most 102399 characters stay. The QuickTime lists come last, so they are the first to go
  // from an overlong report.
  if (t.size() > kCfgReportLimit - 1) t.resize(kCfgReportLimit - 1);
  return t;
}

// Writes from the start of an already open file, which the caller closes. The end of file is set
// only after a successful write, so nothing older remains behind the new text.
OSErr cfg_report_write(SInt16 ref) {
  std::string t = cfg_report_text();
  SetFPos(ref, fsFromStart, 0);
  long n = long(t.size());
  OSErr err = FSWrite(ref, &n, t.data());
  if (!err) SetEOF(ref, n);
  return err;
}

void cfg_report_save() {
  app_show_control_help();
  StandardFileReply reply{};
  // Both strings are Pascal strings whose first byte is the length, 13 and 22 here, and must
  // change with the text.
  unsigned char prompt[] = "\x0DSave info as:";
  unsigned char name[] = "\x16System Config Info.txt";
  StandardPutFile(prompt, name, &reply);
  cursor_set_busy(1);
  if (!reply.sfGood) return;
  // The result is ignored because there is often no old file. One that could not be removed shows
  // up as dupFNErr from the creation below.
  FSpDelete(&reply.sfFile);
  OSErr err = FSpCreate(&reply.sfFile, FOUR_CC("ttxt"), FOUR_CC("TEXT"), smSystemScript);
  if (err == dupFNErr) {
    report_error_res(0, 1401);
    return;
  }
  if (err) {
    report_error_res(err, 1402);
    return;
  }
  SInt16 ref = 0;
  if ((err = FSpOpenDF(&reply.sfFile, fsRdWrPerm, &ref))) {
    report_error_res(err, 1403);
    return;
  }
  if ((err = cfg_report_write(ref))) report_error_res(err, 1404);
  // The file is closed even after a failed write, so it does not stay open. Each failure reports
  // itself, and two alerts can follow one another.
  if ((err = FSClose(ref))) report_error_res(err, 1404);
}
