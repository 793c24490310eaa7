#include "platform/win32/shell_execute.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int g_count = 0;
std::string g_last;

constexpr intptr_t kOpened = 33;
constexpr intptr_t kNoAssociation = 31;  // SE_ERR_NOASSOC

// The desktop's opener answers whether it could open the address. One that is still
// running after a few seconds is a browser that stayed in front of it: opened.
bool open_with_desktop(const QString& address) {
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl(address));
  auto* p = new QProcess(QCoreApplication::instance());
  p->setProcessChannelMode(QProcess::ForwardedChannels);
  p->start(opener, {address});
  if (!p->waitForStarted(3000)) {
    delete p;
    return false;
  }
  if (!p->waitForFinished(3000)) {
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    return true;
  }
  bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
  delete p;
  return ok;
}

}  // namespace

intptr_t ShellExecuteA(HWND owner, const char* verb, const char* file, const char*, const char*, int) {
  if (!file || (verb && std::strcmp(verb, "open") != 0)) return 0;
  ++g_count;
  g_last = file;
  // Tests and headless runs record the request without starting a browser.
  if (getenv("BRIXEL_NO_DESKTOP")) return kOpened;
  if (open_with_desktop(QString::fromUtf8(file))) return kOpened;
  // What the system tells the user when nothing can open the address.
  const std::string text = std::string("There is no program set up to open \"") + file +
                           "\".\n\nInstall a web browser, or choose one as the default for web addresses, "
                           "and try again.";
  MessageBoxA(owner, text.c_str(), "Error", MB_OK | MB_ICONSTOP);
  return kNoAssociation;
}

int shell_execute_count() { return g_count; }
const char* shell_execute_last() { return g_last.c_str(); }
