#include "services/stories/statement_shape.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/unicode_text.hpp"

namespace tw::services {
namespace {

// The simple pasts of English that take no "-ed": a closed class of the language.
constexpr std::array<std::string_view, 112> irregular_pasts{
    "arose",   "ate",     "awoke",   "became", "began",  "bent",    "bet",     "bid",    "bit",     "blew",
    "bore",    "bought",  "bound",   "broke",  "bred",   "brought", "built",   "burnt",  "caught",  "chose",
    "clung",   "came",    "cost",    "crept",  "cut",    "dealt",   "did",     "drew",   "drank",   "drove",
    "dug",     "dwelt",   "fed",     "fell",   "felt",   "fled",    "flew",    "fought", "forbade", "forgave",
    "forgot",  "found",   "froze",   "gave",   "got",    "grew",    "ground",  "hung",   "had",     "heard",
    "held",    "hid",     "hit",     "hurt",   "kept",   "knew",    "laid",    "led",    "leapt",   "learnt",
    "left",    "lent",    "let",     "lit",    "lost",   "made",    "meant",   "met",    "paid",    "put",
    "quit",    "ran",     "rang",    "rode",   "rose",   "sang",    "sank",    "sat",    "saw",     "said",
    "sent",    "set",     "shed",    "shone",  "shook",  "shot",    "shut",    "slept",  "slid",    "sold",
    "sought",  "sped",    "spent",   "spoke",  "split",  "spread",  "spun",    "sprang", "stood",   "stole",
    "stuck",   "struck",  "strove",  "swept",  "swore",  "swung",   "taught",  "thought", "threw",  "told",
    "took",    "wrote"};
// "won", "wore", "tore", "wove" and the like are three or four letters of their own.
constexpr std::array<std::string_view, 8> short_irregular_pasts{"won", "wore", "tore", "wove",
                                                                 "woke", "wound", "withdrew", "undid"};
// Prefixes that keep the verb's past ("Rebuilt", "Overtook", "Undertook", "Co-wrote", "Upheld").
constexpr std::array<std::string_view, 9> past_prefixes{"co-", "re-", "re", "over", "under", "out",
                                                        "up",  "with", "mis"};

// The word's letters and inner hyphens, leading and trailing marks dropped, in small letters.
std::string word_core(std::string_view word) {
  std::size_t b = 0;
  std::size_t e = word.size();
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  while (b < e && !letter(word[b])) ++b;
  while (e > b && !letter(word[e - 1])) --e;
  const std::string_view core = word.substr(b, e - b);
  if (core.size() < 3 || core.size() > 18) return {};
  if (!std::all_of(core.begin(), core.end(), [&](char c) { return letter(c) || c == '-'; })) return {};
  return ascii_lower(core);
}

bool listed_past(std::string_view core) {
  return std::find(irregular_pasts.begin(), irregular_pasts.end(), core) != irregular_pasts.end() ||
         std::find(short_irregular_pasts.begin(), short_irregular_pasts.end(), core) != short_irregular_pasts.end();
}

}  // namespace

bool is_past_verb_form(std::string_view word) {
  const std::string core = word_core(word);
  if (core.empty()) return false;
  if (core.ends_with("ed")) return true;
  if (listed_past(core)) return true;
  for (std::string_view prefix : past_prefixes)
    if (core.size() > prefix.size() + 2 && core.starts_with(prefix) && listed_past(core.substr(prefix.size())))
      return true;
  return false;
}

bool goes_on_as_sentence(std::string_view line) {
  const std::vector<std::string_view> words = split_white_space(line);
  if (words.size() < 4) return false;
  // The word after the first is no capitalised name's ("Red Hat", "Ted Baker"): small letters, a
  // number or an acronym ("Added CSV export").
  const std::string_view second = words[1];
  if (second[0] >= 'A' && second[0] <= 'Z' &&
      !std::all_of(second.begin(), second.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
    return false;
  std::size_t lettered = 0, small = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const auto first_letter = std::find_if(w.begin(), w.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    });
    if (first_letter == w.end()) continue;
    ++lettered;
    small += *first_letter >= 'a' && *first_letter <= 'z';
  }
  return lettered >= 3 && small * 2 > lettered;
}

bool opens_with_past_verb(std::string_view line) {
  const std::vector<std::string_view> words = split_white_space(line);
  if (words.empty()) return false;
  // No statement begins in small letters: "sharded index serving ..." is the rest of a wrapped one.
  const std::string_view first = words.front();
  const auto letter = std::find_if(first.begin(), first.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  if (letter == first.end() || *letter < 'A' || *letter > 'Z') return false;
  return is_past_verb_form(first) && goes_on_as_sentence(line);
}

bool opens_as_sentence(std::string_view line) {
  const std::vector<std::string_view> words = split_white_space(line);
  if (words.empty()) return false;
  std::string_view first = words.front();
  while (!first.empty() && (first.back() == ',' || first.back() == ':')) first.remove_suffix(1);
  if (first.size() < 2 || first[0] < 'A' || first[0] > 'Z') return false;
  if (!std::all_of(first.begin() + 1, first.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
    return false;
  // A sentence opened by a word that is no verb ("Quarterly planning for ...", "Across many
  // programs we ...") names no act of its own: an adverb's or adjective's "-ly", a preposition,
  // an article, a pronoun or a quantity.
  static constexpr std::string_view no_verbs[] = {
      "across", "after", "against", "among", "around", "before", "during", "for", "from", "in", "into", "on",
      "over", "under", "with", "within", "without", "through", "throughout", "since", "until", "while", "when",
      "the", "a", "an", "our", "my", "his", "her", "their", "this", "these", "those", "that", "each", "every",
      "all", "many", "several", "some", "most", "both", "we", "i", "it", "they", "he", "she", "there", "as", "at",
      "by", "to", "of", "and", "or", "also", "not", "new", "first", "one", "two", "three"};
  const std::string lower = ascii_lower(first);
  if (lower.ends_with("ly") || std::find(std::begin(no_verbs), std::end(no_verbs), lower) != std::end(no_verbs))
    return false;
  return goes_on_as_sentence(line);
}

}  // namespace tw::services
