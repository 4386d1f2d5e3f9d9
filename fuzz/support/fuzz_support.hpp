#pragma once
// The parts every fuzz target shares: its readers, the first-byte choice between them, the
// failure report, and the seed mode that writes each target's seeds and dictionary.
//
// A target is a list of `Reader`s. Adding a reader of outside input later means adding one entry
// to the list of the target it belongs to; its seeds and dictionary words come with the entry.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fuzz {

// Dictionary words: each text is given to the fuzzer as it stands and as a JSON string.
class Words {
 public:
  void add(std::string_view raw) { words_.emplace(raw); }
  void add_text(std::string_view text);
  // True the first time a record is met (records nest and recur).
  bool visit(const void* record) { return visited_.insert(record).second; }
  const std::set<std::string>& all() const { return words_; }

 private:
  std::set<std::string> words_;
  std::set<const void*> visited_;
};

struct Reader {
  std::string_view name;
  void (*fuzz)(std::string_view input);
  std::vector<std::string> (*seeds)();  // documents the reader accepts, from the project's writers
  void (*words)(Words& words);
  // When set: true for a document the reader reads; the seed mode refuses a seed it does not.
  bool (*accepts)(std::string_view document) = nullptr;
};

// Ends the run with a sanitizer-style report (libFuzzer then saves the reproducer).
void check(bool ok, const char* what);

// The first byte picks the reader (modulo the count); the rest is the reader's input.
void run_selected(std::span<const Reader> readers, const std::uint8_t* data, std::size_t size);

// When TW_FUZZ_SEEDS names a folder, writes each reader's seeds there (its first byte choosing the
// reader) and, when TW_FUZZ_DICT names a file, the dictionary: the JSON tokens and every reader's
// words. Then ends the process; otherwise returns.
void seed_mode(std::span<const Reader> readers);

// The folder a target may write its scratch files to: made once per process, below TMPDIR.
const std::string& scratch_folder();

}  // namespace tw::fuzz
