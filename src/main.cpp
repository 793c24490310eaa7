/*
 * Hands the process's arguments and WinMain to platform_main and returns its result.
 */
#include "platform/app_main.h"
#include "shell/app.h"

int main(int argc, char** argv) { return platform_main(argc, argv, WinMain); }
