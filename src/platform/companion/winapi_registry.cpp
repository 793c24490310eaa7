// The registry as an INI file.
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>
#include <string>

#include "platform/companion/winapi.h"
#include "platform/toolbox/process.h"

namespace {

// The path is worked out again on each call and kept in one static string, so the pointer
// WINAPI_RegistryPath hands out is good only until the next call that reaches here.
std::string& registry_path() {
  static std::string path;
  const char* home = std::getenv("BRIXEL_HOME");
  // An empty variable counts as unset; its text is only tested, and the folder itself comes from
  // platform_program_folder.
  if (home && *home)
    path = platform_program_folder() + "/Brixel.ini";
  else
    path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
           "/Brixel/Brixel.ini";
  return path;
}

// "Software\Orvalis\Support\" + "cdebug" -> "Software/Orvalis/Support/cdebug".
QString value_key(const char* key, const char* name) {
  QString k = QString::fromLatin1(key ? key : "");
  // QSettings separates groups with '/', so backslashes are turned first and the trimming below
  // has one separator to handle.
  k.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (k.endsWith(QLatin1Char('/'))) k.chop(1);
  while (k.startsWith(QLatin1Char('/'))) k.remove(0, 1);
  QString n = QString::fromLatin1(name ? name : "");
  return k.isEmpty() ? n : k + QLatin1Char('/') + n;
}

}  // namespace

const char* WINAPI_RegistryPath() { return registry_path().c_str(); }

// Every failure answers -1 and leaves *result as it was, so a caller can preload a default.
SInt32 WINAPI_GetRegistryEntry(const char* key, const char* name, SInt32* result) {
  if (!name || !*name || !result) return -1;
  QSettings ini(QString::fromStdString(registry_path()), QSettings::IniFormat);
  QVariant v = ini.value(value_key(key, name));
  if (!v.isValid()) return -1;
  bool ok = false;
  // Base 0 takes the radix from the prefix: "0x10" reads as 16 and "010" as 8.
  qlonglong n = v.toString().trimmed().toLongLong(&ok, 0);
  // The range spans signed and unsigned 32-bit values; 4294967295 passes and is stored as -1.
  if (!ok || n < INT32_MIN || n > UINT32_MAX) return -1;
  *result = SInt32(n);
  return 0;
}

SInt32 WINAPI_SetRegistryEntry(const char* key, const char* name, SInt32 value) {
  if (!name || !*name) return -1;
  QSettings ini(QString::fromStdString(registry_path()), QSettings::IniFormat);
  ini.setValue(value_key(key, name), int(value));
  // Writing out now lets the status below report a file that could not be written.
  ini.sync();
  return ini.status() == QSettings::NoError ? 0 : -1;
}
