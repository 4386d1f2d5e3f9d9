#pragma once
// Ordinary words, which the acronym detector must not take for names: the generic terms, a few
// words of résumés that dictionaries lack, and the system's English word list (Debian's
// `wamerican`, /usr/share/dict/american-english), read once at run time. Without the list the
// detector cannot tell "AGILE" from a name, so a scan that needs it refuses and says which
// package to install rather than registering ordinary words.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/app_error.hpp"

namespace tw::services::privacy {

inline constexpr std::string_view kEnglishWordListPath = "/usr/share/dict/american-english";

// Fewer words than this is not the dictionary (it holds about 100,000).
inline constexpr std::size_t kLeastWordListWords = 10000;

// The common (all lower-case) words of one list file: a regular, readable file of at least
// `kLeastWordListWords` words, else none and not available.
class WordList {
 public:
  static WordList load(const std::filesystem::path& file);

  // False when the file is missing, unreadable, not a regular file or too short.
  bool available() const { return available_; }
  bool empty() const { return words_.empty(); }
  // `word` in ASCII lower case.
  bool contains(std::string_view word) const { return words_.contains(std::string(word)); }

 private:
  std::unordered_set<std::string> words_;
  bool available_ = false;
};

// The test driver alone points the system list elsewhere (a missing file, to show the refusal),
// before anything has read it.
void use_english_word_list(std::filesystem::path file);

// The system list, read on first use.
const WordList& english_words();

// The system list, or the error that names the missing file and its package.
std::expected<std::reference_wrapper<const WordList>, AppError> require_english_words();

// Is `text` (any case, an ASCII possessive or plural ending allowed) an ordinary word of `words`,
// a generic term or a résumé word?
bool is_ordinary_word(std::string_view text, const WordList& words = english_words());

}  // namespace tw::services::privacy
