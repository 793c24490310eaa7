/*
 * Builds the Qt application, stores the arguments after the program name in one function-local
 * list, then runs the entry point, whose result becomes the exit code.
 */
#include "platform/app_main.h"

#include <QApplication>

namespace {
std::vector<std::string>& arguments() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

const std::vector<std::string>& platform_arguments() { return arguments(); }

void platform_set_arguments(const std::vector<std::string>& args) { arguments() = args; }

int platform_main(int argc, char** argv, WinMainProc entry) {
  QApplication app(argc, argv);
  app.setApplicationName("Brixel");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  platform_set_arguments(args);
  // Writable and empty: the arguments travel through platform_arguments instead.
  char empty[1] = {0};
  return entry(nullptr, nullptr, empty, 1);
}
