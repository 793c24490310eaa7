// One fuzz target per reader of outside data. A target registers itself by name
// with BRIXEL_FUZZ_TARGET; the driver runs one target over libFuzzer's inputs or
// replays files through it. A target must not leak state from one input to the
// next: it works in its own scratch folder and closes what it opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

using target_fn = void (*)(const uint8_t* data, size_t size);

struct registration {
  registration(const char* name, target_fn fn);
};

// The target of that name, or null.
target_fn find_target(const std::string& name);
// Every registered name, one per line.
std::string target_names();

// A scratch folder of this process (under the program folder the driver set up),
// emptied before every input.
const std::string& scratch();
// Writes the input to `leaf` in the scratch folder; its full path.
std::string put_file(const std::string& leaf, const uint8_t* data, size_t size);

// Sets up a program folder of its own and the headless platform: reports are
// swallowed and dialogs answered, so no input can stop the run on a question.
void setup_process();
// Empties the scratch folder and scripts the answers an input may need.
void before_input();

}  // namespace fuzz

#define BRIXEL_FUZZ_TARGET(name)                                                  \
  static void fuzz_target_##name(const uint8_t* data, size_t size);              \
  static const ::fuzz::registration fuzz_registration_##name(#name, fuzz_target_##name); \
  static void fuzz_target_##name(const uint8_t* data, size_t size)
