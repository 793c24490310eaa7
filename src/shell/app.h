// Start-up and shut-down of the program.
#pragma once

int WinMain(void* instance, void* prev_instance, char* cmd_line, int show_cmd);
