// The process entry's side of the platform: makes the application object, keeps
// the argument list for the program and calls the program's entry point.
#pragma once

#include <string>
#include <vector>

using WinMainProc = int (*)(void* instance, void* prev_instance, char* cmd_line, int show_cmd);

int platform_main(int argc, char** argv, WinMainProc entry);

// The process's arguments after the program name, one path or switch each.
const std::vector<std::string>& platform_arguments();
void platform_set_arguments(const std::vector<std::string>& args);
