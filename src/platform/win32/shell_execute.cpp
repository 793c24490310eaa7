#include "platform/win32/shell_execute.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int g_count = 0;
std::string g_last;
}  // namespace

intptr_t ShellExecuteA(HWND, const char* verb, const char* file, const char*, const char*, int) {
  if (!file || (verb && std::strcmp(verb, "open") != 0)) return 0;
  ++g_count;
  g_last = file;
  // Tests and headless runs record the request without starting a browser.
  if (getenv("BRIXEL_NO_DESKTOP")) return 33;
  return QDesktopServices::openUrl(QUrl(QString::fromUtf8(file))) ? 33 : 2;
}

int shell_execute_count() { return g_count; }
const char* shell_execute_last() { return g_last.c_str(); }
