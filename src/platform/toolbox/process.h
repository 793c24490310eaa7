// Process Manager stand-in, and where the program keeps its files.
//
// The program folder (preferences, settings folder, untitled batch, support
// folders, debug file) is $BRIXEL_HOME when set; else the executable's folder when
// it is writable (a build tree); else $XDG_DATA_HOME/Brixel (~/.local/share/Brixel),
// made on first use. The program's own module answers as "<program folder>/brixel";
// its resource file is "brixel.#res" beside the executable.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};

// The serial number that names the calling process in every call.
constexpr UInt32 kCurrentProcess = 2;

struct ProcessInfoRec {
  UInt32 processInfoLength;
  StringPtr processName;  // a Str31 buffer, or null
  ProcessSerialNumber processNumber;
  UInt32 processType;
  OSType processSignature;
  UInt32 processMode;
  Ptr processLocation;
  UInt32 processSize;
  UInt32 processFreeMem;
  ProcessSerialNumber processLauncher;
  UInt32 processLaunchDate;
  UInt32 processActiveTime;
  FSSpecPtr processAppSpec;  // or null
};

OSErr GetCurrentProcess(ProcessSerialNumber* psn);

// Fills the process's name ("brixel") and file spec ("<program folder>/brixel",
// volume 0, directory 0) where their buffers are given. Only the current process
// is known; any other serial number answers procNotFound.
OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);

// The program folder by the rule above, made when it does not exist yet. Read
// afresh on every call, so a changed BRIXEL_HOME takes effect at once.
std::string platform_program_folder();

// The folder that holds the running executable ("" when it cannot be found).
std::string platform_executable_folder();

// "<program folder>/brixel": the path every report of the program's own module gives.
std::string platform_module_path();

// The application's resource file: "<executable folder>/brixel.#res".
std::string platform_app_resource_path();

// The program-folder rule itself, from its inputs: the value of BRIXEL_HOME, the
// executable's folder, XDG_DATA_HOME and HOME ("" for an unset variable). Makes
// nothing; answers "" when no rule gives a folder.
std::string platform_choose_program_folder(const std::string& brixel_home,
                                           const std::string& exe_folder,
                                           const std::string& xdg_data_home,
                                           const std::string& home);
