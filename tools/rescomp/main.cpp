// rescomp -o OUTPUT.#res [-o ANOTHER.#res ...] SOURCE.r ...
//
// Compiles the sources into one resource fork and writes it to every output. Errors
// go to standard error as "file:line: message"; the exit status is 1 when there was
// any, 2 for a usage error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/toolbox/fspath.h"
#include "rescomp.h"

namespace {

int usage() {
  std::cerr << "usage: rescomp -o OUTPUT.#res [-o OUTPUT.#res ...] SOURCE.r ...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> outputs;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o") {
      if (++i >= argc) return usage();
      outputs.push_back(argv[i]);
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      sources.push_back(a);
    }
  }
  if (outputs.empty() || sources.empty()) return usage();

  std::vector<rescomp_resource> all;
  rescomp_errors errors;
  bool ok = true;
  for (const std::string& src : sources) {
    std::ifstream f(src, std::ios::binary);
    if (!f) {
      errors.push_back(src + ": cannot read the source");
      ok = false;
      continue;
    }
    std::stringstream text;
    text << f.rdbuf();
    std::string folder = fspath_folder(src);
    if (!rescomp_parse(text.str(), src, folder.empty() ? "." : folder, &all, &errors)) ok = false;
  }
  if (ok && !rescomp_check_unique(all, &errors)) ok = false;
  for (const std::string& e : errors) std::cerr << e << "\n";
  if (!ok) return 1;

  for (const std::string& out : outputs) {
    std::string error;
    if (!rescomp_write(out, all, &error)) {
      std::cerr << "rescomp: " << error << "\n";
      return 1;
    }
  }
  return 0;
}
