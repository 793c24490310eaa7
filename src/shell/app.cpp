#include "shell/app.h"

int WinMain(void*, void*, char*, int) { return 0; }
