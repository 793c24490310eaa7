/*
 * Writes the open batch's log, saves it as a text file and manages the folder the batch writes
 * into. Log lines go to the file behind `g_batch.log_ref`, either at once or, between a hold and
 * its release, by way of a string in memory. Saving reads that same file from the start, so it has
 * to put the mark back at the end before logging goes on. The destination lives as an alias in the
 * batch's resources: choosing a folder first tests the stored one, then replaces it and moves the
 * suspended items along.
 */
#include "engine/batch_log.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "engine/batch.h"
#include "platform/companion/winapi.h"
#include "platform/companion/winapi_dialogs.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/stdfile.h"
#include "shell/report.h"
#include "shell/util/file.h"
#include "shell/util/pstr.h"
#include "shell/util/res.h"
#include "shell/winlayer/winshell.h"

namespace {

constexpr SInt16 kErrTextNoAlias = 2502;
constexpr SInt16 kErrTextCreate = 2506;
constexpr SInt16 kErrTextOpen = 2507;
constexpr SInt16 kErrTextCopy = 2510;
constexpr SInt16 kErrTextDuplicate = 2511;
constexpr SInt16 kErrTextStore = 2512;
constexpr long kLogBlock = 1024;
constexpr OSType kTextCreator = FOUR_CC("ttxt");
constexpr OSType kTextType = FOUR_CC("TEXT");
constexpr OSType kGarbageType = FOUR_CC("Grbg");

constexpr const char* kMsgLogOverUsedFile =
    "The log cannot be saved over the batch file or a file the batch uses.";


// A write that reports no error but takes fewer than `n` bytes counts as `ioErr`, so callers need
// to test only the result.
OSErr write_all(SInt16 ref, const void* data, long n) {
  long count = n;
  OSErr err = FSWrite(ref, &count, data);
  if (!err && count != n) err = ioErr;
  return err;
}

// Copies the log into the open text file; the first error.
OSErr copy_log(SInt16 text_ref) {
  // This moves the log's mark away from its end; the caller has to restore it before the next line
  // is logged.
  OSErr err = SetFPos(g_batch.log_ref, fsFromStart, 0);
  std::vector<char> in(kLogBlock), out(2 * kLogBlock);
  while (!err) {
    long count = kLogBlock;
    OSErr rerr = FSRead(g_batch.log_ref, &count, in.data());
    if (rerr && rerr != eofErr) {
      err = rerr;
      break;
    }
    // The last block usually arrives together with `eofErr`, so that error alone does not stop the
    // loop: the bytes are written, and the next read, with a count of 0, ends it.
    if (count == 0) break;
    err = write_all(text_ref, out.data(), batch_log_expand(in.data(), count, out.data()));
  }
  return err;
}

bool exists(const FSSpec& spec) {
  FInfo info{};
  return FSpGetFInfo(&spec, &info) == noErr;
}

// The held lines, and the time the hold began; not holding while `held_since` is empty.
std::string held, held_since;

std::string time_prefix() {
  char now[32];
  WINAPI_GetTime(now);
  return std::string(now) + ": ";
}

void write_line(const std::string& line) {
  if (g_batch.log_ref != 0) write_all(g_batch.log_ref, line.data(), long(line.size()));
}

}  // namespace

// `held_since` doubles as the flag for a hold. The time is taken here, not at the release, so a
// held line keeps its own time.
void batch_log(const char* text, Boolean with_time) {
  if (g_batch.log_ref == 0 || !text) return;
  const std::string line = (with_time ? time_prefix() : std::string()) + text + "\r";
  if (held_since.empty())
    write_line(line);
  else
    held += line;
}

void batch_log_hold() {
  batch_log_release(nullptr);  // a hold left open loses nothing
  held_since = time_prefix();
}

// With a hold begun at T1 and "b" logged at T2, releasing with "a" writes "T1: a", then "T2: b".
// Without a hold, `first` is not written at all. If the log was closed in the meantime, the held
// lines are dropped.
void batch_log_release(const char* first) {
  if (held_since.empty()) return;
  const std::string lines = (first ? held_since + first + "\r" : std::string()) + held;
  held.clear();
  held_since.clear();
  if (g_batch.log_ref != 0) write_line(lines);
}

long batch_log_expand(const char* in, long n, char* out) {
  long w = 0;
  for (long i = 0; i < n; ++i) {
    out[w++] = in[i];
    if (in[i] == '\r') out[w++] = '\n';
  }
  return w;
}

void batch_save_log() {
  if (g_batch.log_ref == 0) return;
  std::string def = fspath_leaf(fspath_of(g_batch.file)) + " log" + ".txt";
  Str255 prompt, name;
  pstr_set(prompt, "Save batch log as:");
  pstr_set(name, def.c_str());
  StandardFileReply reply{};
  StandardPutFile(prompt, name, &reply);
  if (!reply.sfGood) return;
  FSSpec chosen = reply.sfFile;
  std::string path = fspath_of(chosen);
  if (batch_uses_file(path, true)) {
    report_error(-1, kMsgLogOverUsedFile);
    return;
  }
  // Written under a temporary name beside the chosen one and moved into place at
  // the end, so a failed save leaves a file being replaced whole.
  FSSpec temp{};
  OSErr err = file_make_unique_temp(&chosen, &temp);
  if (err) {
    // A duplicate name is reported with code 0 and a text of its own; other failures keep their
    // code.
    report_error_res(err == dupFNErr ? OSErr(0) : err,
                     err == dupFNErr ? kErrTextDuplicate : kErrTextCreate);
    return;
  }
  FInfo info{};
  if (FSpGetFInfo(&temp, &info) == noErr) {
    info.fdType = kTextType;
    info.fdCreator = kTextCreator;
    FSpSetFInfo(&temp, &info);
  }
  SInt16 ref = 0;
  err = FSpOpenDF(&temp, fsWrPerm, &ref);
  if (err) {
    report_error_res(err, kErrTextOpen);
    FSpDelete(&temp);
    return;
  }
  err = copy_log(ref);
  // The file is closed even after a failed copy, and an error from closing counts only when the
  // copy had none. It must be closed before it is exchanged or moved.
  OSErr cerr = FSClose(ref);
  if (!err) err = cerr;
  if (!err) {
    if (exists(chosen)) {
      err = file_exchange(&temp, &chosen);
      if (!err) FSpDelete(&temp);
    } else {
      err = file_move_fsspec(&temp, &chosen);
    }
  }
  if (err) {
    FSpDelete(&temp);
    report_error_res(err, kErrTextCopy);
  } else {
    // The log is emptied only once the saved file is in place; after a failure it keeps its lines
    // and can be saved again.
    SetEOF(g_batch.log_ref, 0);
  }
  // Needed on both paths, because `write_line` writes at the current mark and `copy_log` has moved
  // it.
  SetFPos(g_batch.log_ref, fsFromLEOF, 0);
}

OSErr batch_set_dest(const FSSpec* folder) {
  if (g_batch.res_ref <= 0) return -1;
  Handle alias = nullptr;
  OSErr err = folder ? file_new_alias(&g_batch.file, folder, &alias) : OSErr(-1);
  if (err || !alias) {
    if (alias) DisposeHandle(alias);
    report_error_res(err ? err : OSErr(-1), kErrTextNoAlias);
    return kErrAlreadyReported;
  }
  {
    batch_res_scope scope;
    // Removal and addition reach the file in one update: the old destination stays
    // until the new one is written.
    if (res_holds(kResDestAlias, kDestAliasId, kDestAliasName, *alias, size_t(GetHandleSize(alias)))) {
      // The same alias is already stored, so nothing is written and the new handle, not handed on,
      // is disposed of here.
      DisposeHandle(alias);
      return noErr;
    }
    res_remove_named(kResDestAlias, kDestAliasName);
    err = batch_res_add(alias, kResDestAlias, kDestAliasId, kDestAliasName);
  }
  if (err == dskFulErr) {
    batch_report_unwritten(err);  // a full disk is said once a run, for the whole file
    return kErrAlreadyReported;
  }
  if (err) {
    report_error_res(err, kErrTextStore);
    return kErrAlreadyReported;
  }
  return noErr;
}

OSErr batch_check_dest(FSSpec* folder) {
  if (!folder) return paramErr;
  if (g_batch.res_ref <= 0) return -1;
  Handle alias;
  {
    batch_res_scope scope;
    alias = res_get_named_cstr(kResDestAlias, kDestAliasName);
    OSErr err = ResError();
    if (!alias) return err ? err : OSErr(-1);
    // Detached, the handle no longer belongs to the resource file, so it can outlive the scope and
    // be disposed of below.
    DetachResource(alias);
  }
  Boolean changed = false;
  OSErr err = ResolveAlias(&g_batch.file, alias, folder, &changed);
  DisposeHandle(alias);
  if (err) return err;

  std::string dir = fspath_of(*folder);
  if (dir.empty() || dir.back() != '/') dir += '/';
  // A fresh name every time: a test file left by another run, or a file the user
  // keeps under the same name, is never taken for the test or overwritten.
  static unsigned serial = 0;
  FSSpec test{};
  err = dupFNErr;
  for (int tries = 0; tries < 100 && err == dupFNErr; ++tries) {
    std::string path = dir + kDestTestName + "-" + std::to_string(getpid()) + "-" +
                       std::to_string(++serial);
    err = NativePathNameToFSSpec(path.c_str(), &test, 0);
    // `fnfErr` means the name is free and the file can be created. A name that resolves is taken
    // and becomes `dupFNErr`, which tries the next serial; any other error ends the loop. After
    // 100 taken names `dupFNErr` is returned.
    if (err == fnfErr) err = file_create_exclusive(&test);
    else if (!err) err = dupFNErr;
  }
  if (err) return err;
  FInfo info{};
  if (FSpGetFInfo(&test, &info) == noErr) {
    info.fdType = kGarbageType;
    info.fdCreator = kBatchCreator;
    FSpSetFInfo(&test, &info);
  }
  SInt16 ref = 0;
  err = FSpOpenDF(&test, fsWrPerm, &ref);
  if (!err) {
    // Written, not only sized, so that the folder really has to hold the bytes.
    std::vector<char> zeros(64 * 1024, 0);
    // 1,024,000 bytes take 15 blocks of 65,536 and a last one of 40,960.
    for (long left = kDestTestBytes; !err && left > 0;) {
      long n = left < long(zeros.size()) ? left : long(zeros.size());
      err = write_all(ref, zeros.data(), n);
      left -= n;
    }
    OSErr cerr = FSClose(ref);
    if (!err) err = cerr;
  }
  // The test file is removed whether or not the writing succeeded.
  FSpDelete(&test);
  return err;
}

OSErr batch_choose_dest() {
  FSSpec current{};
  std::string where;
  // If the stored folder is missing or fails the test, `where` stays empty: the prompt shows no
  // location and no suspended items are moved below.
  if (batch_check_dest(&current) == noErr) where = fspath_of(current);
  std::string prompt = "Select batch destination. Current location is:\r" + where;
  char chosen[256] = {0};
  if (!WINAPI_ChooseDirectory(winshell_process_hwnd(), chosen, prompt.c_str()))
    return kErrCancelled;
  FSSpec folder{};
  OSErr err = NativePathNameToFSSpec(chosen, &folder, 0);
  if (err) return err;
  if (OSErr set = batch_set_dest(&folder)) return set;
  // Suspended items finish where the batch now writes.
  if (!where.empty()) batch_move_suspended(&current, &folder);
  return noErr;
}
