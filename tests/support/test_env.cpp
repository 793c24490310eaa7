/*
 * Gives a test its own folders and environment, with helpers for shell commands, files and
 * waiting. A ProgramFolder saves the old variables in enter() before it overwrites them, and its
 * destructor restores them before removing the tree. The environment belongs to the whole process,
 * so folders that overlap in time must end in the reverse of the order they were made.
 */
#include "support/test_env.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_env {

namespace {
const char* const kVars[] = {"BRIXEL_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_DOCUMENTS_DIR"};
}

struct ProgramFolder::Saved {
  std::map<std::string, std::optional<std::string>> env;
};

ProgramFolder::ProgramFolder() : saved_(new Saved) {
  std::string tmpl = (fs::temp_directory_path() / "brixel-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `tmpl` holds the real path
  // afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  enter();
}

ProgramFolder::ProgramFolder(const std::string& root) : root_(root), keep_(true), saved_(new Saved) {
  enter();
}

void ProgramFolder::enter() {
  fs::create_directories(program());
  fs::create_directories(documents());
  fs::create_directories(home() + "/.config");
  fs::create_directories(home() + "/.local/share");
  for (const char* v : kVars) {
    const char* old = getenv(v);
    // An unset variable is stored as nullopt, apart from one set to an empty string, so that the
    // destructor can unset it again.
    saved_->env[v] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv("BRIXEL_HOME", program().c_str(), 1);
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home() + "/.local/share").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", documents().c_str(), 1);
}

ProgramFolder::~ProgramFolder() {
  for (auto& [k, v] : saved_->env) {
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  delete saved_;
  if (keep_) return;
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  fs::remove_all(root_, ec);
}

std::string ProgramFolder::scratch() const {
  std::string s = root_ + "/scratch";
  fs::create_directories(s);
  return s;
}

int run(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  if (output) *output = out;
  // A command ended by a signal gives -1, as does one that popen could not start; in the latter
  // case `output` is left untouched.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_tool(const std::string& name) {
  return run("command -v " + shell_quote(name) + " >/dev/null 2>&1") == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool exists(const std::string& path) {
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // A single quote cannot appear inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

bool wait_for(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more check follows the last sleep, so `done` is asked at least once even when `seconds` is
  // 0.
  return done();
}

}  // namespace test_env
