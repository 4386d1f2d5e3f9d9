#pragma once
// Ordinary words, which the acronym detector must not take for names: the generic terms, a few
// words of résumés that dictionaries lack, and the system's English word list (Debian's
// `wamerican`, /usr/share/dict/american-english), read once at run time. Without the list only
// the first two rule a word out.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tw::services::privacy {

inline constexpr std::string_view kEnglishWordListPath = "/usr/share/dict/american-english";

// The common (all lower-case) words of one list file; a file that cannot be read is an empty list.
class WordList {
 public:
  static WordList load(const std::filesystem::path& file);

  bool empty() const { return words_.empty(); }
  // `word` in ASCII lower case.
  bool contains(std::string_view word) const { return words_.contains(std::string(word)); }

 private:
  std::unordered_set<std::string> words_;
};

// The system list, read on first use.
const WordList& english_words();

// Is `text` (any case, an ASCII possessive or plural ending allowed) an ordinary word of `words`,
// a generic term or a résumé word?
bool is_ordinary_word(std::string_view text, const WordList& words = english_words());

}  // namespace tw::services::privacy
