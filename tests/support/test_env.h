// Helpers shared by the test suites.
#pragma once

#include <functional>
#include <string>

namespace test_env {

// A fresh program folder and home for one test: sets BRIXEL_HOME, HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DOCUMENTS_DIR beneath one temporary
// folder, and puts the old values back (and removes the folder) when it ends.
class ProgramFolder {
 public:
  ProgramFolder();
  // The same at a fixed folder, made when missing and left in place at the end, so
  // that a later process (a case tied to this one) finds what this one left.
  explicit ProgramFolder(const std::string& root);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string program() const { return root_ + "/program"; }
  std::string home() const { return root_ + "/home"; }
  std::string documents() const { return root_ + "/home/Documents"; }
  // A scratch folder for the test's own files, made on first use.
  std::string scratch() const;

 private:
  void enter();
  std::string root_;
  bool keep_ = false;
  struct Saved;
  Saved* saved_;
};

// Runs a shell command; returns its exit status and fills `output` with stdout.
int run(const std::string& command, std::string* output = nullptr);

// True when an external tool (ffmpeg, ffprobe) is on PATH.
bool have_tool(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

// Quotes a string for /bin/sh.
std::string shell_quote(const std::string& s);

// Polls `done` every 50 ms for up to `seconds`; its last answer.
bool wait_for(const std::function<bool()>& done, int seconds);

}  // namespace test_env
