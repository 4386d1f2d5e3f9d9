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
  list.available_ = in.is_open();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Proper names and acronyms ("NASA", "Acme") are names: only words written in small letters count.
    const bool common = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (common) list.words_.insert(line);
  }
  return list;
}

namespace {

std::filesystem::path& word_list_path() {
  static std::filesystem::path path{kEnglishWordListPath};
  return path;
}

}  // namespace

void use_english_word_list(std::filesystem::path file) { word_list_path() = std::move(file); }

const WordList& english_words() {
  static const WordList words = WordList::load(word_list_path());
  return words;
}

std::expected<std::reference_wrapper<const WordList>, AppError> require_english_words() {
  const WordList& words = english_words();
  if (words.available()) return std::cref(words);
  return std::unexpected(AppError(
      ErrorKind::Io, "The privacy scan needs the English word list " + word_list_path().string() +
                         " to tell ordinary words from names, and it is missing. Install the Debian package "
                         "wamerican (apt-get install wamerican), then run the scan again."));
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
