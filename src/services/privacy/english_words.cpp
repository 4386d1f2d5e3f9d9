/*
 * Decides whether a text is an ordinary English word, using generic terms, a few fixed words and a
 * dictionary file held as a set. The file is loaded once per process on first use, so a different
 * path has to be set before that. require_english_words turns an unusable list into an error,
 * while is_ordinary_word still answers from the two built-in sources when the list is empty.
 */
#include "services/privacy/english_words.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/privacy/entity_scan.hpp"
#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

namespace {

// Words of résumé headings and methods that the dictionary does not hold.
constexpr std::array<std::string_view, 6> kResumeWords{"scrum", "kanban", "devops", "onsite", "linkedin", "github"};

// Expects lower case; the callers below pass text that is_ordinary_word has already lowered.
bool known(std::string_view word, const WordList& words) {
  if (word.empty()) return false;
  if (is_generic_term(word)) return true;
  if (std::find(kResumeWords.begin(), kResumeWords.end(), word) != kResumeWords.end()) return true;
  return words.contains(word);
}

}  // namespace

WordList WordList::load(const std::filesystem::path& file) {
  WordList list;
  // Only a regular file is read, opened without blocking so a FIFO or device in its place
  // cannot hold the scan; a list too short to be the dictionary is no list.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return list;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return list;
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error part way through drops the bytes read so far, so a partial list never counts as
    // available.
    if (n < 0) {
      ::close(fd);
      return list;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t words = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_white_space(line).empty()) continue;
    // Counts every non-blank line, names included, because the minimum applies to the length of
    // the file and not to the words kept.
    ++words;
    // Proper names and acronyms ("NASA", "Acme") are names: only words written in small letters count.
    const bool common = std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    // Entries with an apostrophe or an accented letter are counted but not stored either.
    if (common) list.words_.emplace(line);
  }
  list.available_ = words >= kLeastWordListWords;
  if (!list.available_) list.words_.clear();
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
  // Initialised once, so a failed load also lasts until the process ends.
  static const WordList words = WordList::load(word_list_path());
  return words;
}

std::expected<std::reference_wrapper<const WordList>, AppError> require_english_words() {
  const WordList& words = english_words();
  if (words.available()) return std::cref(words);
  return std::unexpected(AppError(
      ErrorKind::Io, "The privacy scan needs the English word list " + word_list_path().string() +
                         " to tell ordinary words from names, and it is missing, empty, unreadable or not a "
                         "word list. Install the Debian package wamerican (apt-get install wamerican), then "
                         "run the scan again."));
}

bool is_ordinary_word(std::string_view text, const WordList& words) {
  std::string word = ascii_lower(trim_white_space(text));
  // At most one ending is removed, and the longer 's forms are tried before the bare apostrophe. A
  // text that is nothing but the ending stays as it is.
  for (std::string_view possessive : {"'s", "\xE2\x80\x99s", "'", "\xE2\x80\x99"}) {
    if (word.size() > possessive.size() && std::string_view(word).ends_with(possessive)) {
      word.resize(word.size() - possessive.size());
      break;
    }
  }
  if (known(word, words)) return true;
  const std::string_view w = word;
  // Each plural rule is tried in turn: "policies" gives "policy", and "databases" fails as
  // "databas" but is then found as "database".
  if (w.ends_with("ies") && known(std::string(w.substr(0, w.size() - 3)) + "y", words)) return true;
  if (w.ends_with("es") && known(w.substr(0, w.size() - 2), words)) return true;
  if (w.ends_with("s") && known(w.substr(0, w.size() - 1), words)) return true;
  return false;
}

}  // namespace tw::services::privacy
