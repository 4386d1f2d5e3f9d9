#include "services/stories/title_levels.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tw::services {
namespace {

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A level as a firm writes it: a Roman numeral in capitals up to six, or a number of one or two
// digits.
bool is_level(std::string_view word) {
  static constexpr std::string_view romans[] = {"I", "II", "III", "IV", "V", "VI"};
  if (std::find(std::begin(romans), std::end(romans), word) != std::end(romans)) return true;
  return !word.empty() && word.size() <= 2 && word != "0" && std::all_of(word.begin(), word.end(), is_digit);
}

bool is_acronym(std::string_view word) {
  return word.size() >= 2 && word.size() <= 4 && std::all_of(word.begin(), word.end(), is_capital);
}

// "L5", "IC4": the rungs of the ladders firms publish, a letter or two before the number.
bool is_rung(std::string_view word) {
  for (std::string_view ladder : {"L", "IC"})
    if (word.size() > ladder.size() && word.size() <= ladder.size() + 2 && word.starts_with(ladder) &&
        is_level(word.substr(ladder.size())) && std::all_of(word.begin() + ladder.size(), word.end(), is_digit))
      return true;
  return false;
}

// The piece's words, parted by spaces and hyphens (ASCII, U+2010 and U+2011).
std::vector<std::string_view> level_words(std::string_view piece, std::string& scratch) {
  scratch.assign(piece);
  for (std::string_view dash : {"\u2010", "\u2011"})
    for (std::size_t at = scratch.find(dash); at != std::string::npos; at = scratch.find(dash, at))
      scratch.replace(at, dash.size(), "-");
  std::vector<std::string_view> words;
  std::string_view rest = scratch;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of(" -");
    if (cut != 0) words.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return words;
}

}  // namespace

bool is_levelled_title(std::string_view piece) {
  std::string scratch;
  const std::vector<std::string_view> words = level_words(piece, scratch);
  if (words.size() == 1) return is_rung(words[0]);
  return words.size() == 2 && is_acronym(words[0]) && is_level(words[1]);
}

std::string_view without_title_level(std::string_view piece) {
  std::size_t end = piece.size();
  while (end > 0 && piece[end - 1] != ' ' && piece[end - 1] != '-') --end;
  if (end == 0 || !is_level(piece.substr(end))) return piece;
  std::size_t before = end - 1;
  while (before > 0 && piece[before - 1] == ' ') --before;
  return before == 0 ? piece : piece.substr(0, before);
}

}  // namespace tw::services
