// Process information: where the program and its files live.
#pragma once

#include <string>

// The folder that holds the running executable.
std::string platform_executable_folder();

// The program's folder: $BRIXEL_HOME when set, else the executable's folder when it
// is writable, else $XDG_DATA_HOME/Brixel (~/.local/share/Brixel), made on demand.
std::string platform_program_folder();
