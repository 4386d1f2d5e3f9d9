#include "services/privacy/english_words.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "services/privacy/entity_scan.hpp"
#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

namespace {

// Words of résumé headings and methods that the dictionary does not hold.
constexpr std::array<std::string_view, 6> kResumeWords{"scrum", "kanban", "devops", "onsite", "linkedin", "github"};

bool known(std::string_view word, const WordList& words) {
  if (word.empty()) return false;
  if (is_generic_term(word)) return true;
  if (std::find(kResumeWords.begin(), kResumeWords.end(), word) != kResumeWords.end()) return true;
  return words.contains(word);
}

}  // namespace

WordList WordList::load(const std::filesystem::path& file) {
  WordList list;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Proper names and acronyms ("NASA", "Acme") are names: only words written in small letters count.
    const bool common = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (common) list.words_.insert(line);
  }
  return list;
}

const WordList& english_words() {
  static const WordList words = WordList::load(std::filesystem::path(kEnglishWordListPath));
  return words;
}

bool is_ordinary_word(std::string_view text, const WordList& words) {
  std::string word = ascii_lower(trim_white_space(text));
  for (std::string_view possessive : {"'s", "\xE2\x80\x99s", "'", "\xE2\x80\x99"}) {
    if (word.size() > possessive.size() && std::string_view(word).ends_with(possessive)) {
      word.resize(word.size() - possessive.size());
      break;
    }
  }
  if (known(word, words)) return true;
  const std::string_view w = word;
  if (w.ends_with("ies") && known(std::string(w.substr(0, w.size() - 3)) + "y", words)) return true;
  if (w.ends_with("es") && known(w.substr(0, w.size() - 2), words)) return true;
  if (w.ends_with("s") && known(w.substr(0, w.size() - 1), words)) return true;
  return false;
}

}  // namespace tw::services::privacy
