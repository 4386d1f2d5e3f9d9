#include "core/name_match.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <unordered_map>

#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include "core/unicode_text.hpp"

namespace tw {

namespace {

// NFKC_Casefold rather than NFC plus case folding: canonical equivalence alone would miss what
// a reader still reads as the same name and what PDFs and other systems hand us routinely
// (ligatures such as "ﬁ", full-width letters, no-break and other compatibility spaces) and
// would keep soft hyphens and zero-width characters inside a name, which hide it from an exact
// comparison while staying invisible on screen. Compatibility forms that turn a symbol into
// letters ("™" into "tm") cannot join a name to its neighbour: boundaries are read from the
// original character (see `word_`).
const icu::Normalizer2* folding() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

// Confusable letters (a Cyrillic or Greek letter drawn like a Latin one, U+2019 and the other
// apostrophes) take their Latin form from ICU's confusable skeletons. One checker, never changed
// after it is made, serves every thread.
const USpoofChecker* spoof_checker() {
  static const USpoofChecker* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* checker = uspoof_open(&status);
    return U_SUCCESS(status) ? checker : nullptr;
  }();
  return instance;
}

bool all_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The skeleton of `text` when it is all ASCII, lower-cased; empty otherwise.
std::string ascii_skeleton(const USpoofChecker* checker, const std::string& text) {
  char buffer[64];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<std::int32_t>(text.size()),
                                                     buffer, sizeof buffer, &status);
  if (U_FAILURE(status) || length <= 0) return {};
  std::string out(buffer, static_cast<std::size_t>(length));
  if (!all_ascii(out)) return {};
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The Latin form of one folded non-ASCII piece, when a reader would read it as Latin letters:
// its skeleton, or its capital's (a folded Greek epsilon is drawn like no Latin letter, its
// capital like E), or the letter a small capital stands for (skeletons keep those apart, being
// made for letters of one size). Derived from the folded piece only, so every case of a letter
// maps alike. Empty when there is none.
std::string latin_look_alike(const std::string& folded) {
  const USpoofChecker* checker = spoof_checker();
  if (checker == nullptr) return {};
  if (auto skeleton = ascii_skeleton(checker, folded); !skeleton.empty()) return skeleton;
  std::string upper;
  icu::UnicodeString::fromUTF8(folded).toUpper().toUTF8String(upper);
  if (upper != folded) {
    if (auto skeleton = ascii_skeleton(checker, upper); !skeleton.empty()) return skeleton;
  }
  std::size_t at = 0;
  const char32_t cp = next_code_point(folded, at);
  if (at != folded.size()) return {};
  char name[96];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_charName(static_cast<UChar32>(cp), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  constexpr std::string_view kSmallCapital = "LATIN LETTER SMALL CAPITAL ";
  const std::string_view text(name, U_SUCCESS(status) && length > 0 ? static_cast<std::size_t>(length) : 0);
  if (text.size() == kSmallCapital.size() + 1 && text.starts_with(kSmallCapital)) {
    const char letter = text.back();
    if (letter >= 'A' && letter <= 'Z') return std::string(1, static_cast<char>(letter - 'A' + 'a'));
  }
  return {};
}

// The letters of a folded Latin letter without its diacritics ("å" -> "a", "ø" -> "o", "ł" -> "l"),
// as ICU's transliterators take them off: addresses, slugs and hurried typing drop accents, and
// a reader still reads the name. Only a piece whose base is a Latin letter and whose result is
// ASCII letters is taken, so no symbol or letter of another script changes. A transliterator is
// not shared between threads: each thread makes its own once.
std::string latin_without_accents(const std::string& folded) {
  std::size_t at = 0;
  const char32_t base = next_code_point(folded, at);
  UErrorCode status = U_ZERO_ERROR;
  if (!u_isUAlphabetic(static_cast<UChar32>(base)) ||
      uscript_getScript(static_cast<UChar32>(base), &status) != USCRIPT_LATIN || U_FAILURE(status))
    return {};
  thread_local const std::unique_ptr<icu::Transliterator> strip = [] {
    UErrorCode made = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        "NFD; [:Nonspacing Mark:] Remove; NFC; Latin-ASCII", UTRANS_FORWARD, made));
    return U_SUCCESS(made) ? std::move(t) : nullptr;
  }();
  if (!strip) return {};
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(folded);
  strip->transliterate(text);
  std::string out;
  text.toUTF8String(out);
  if (out.empty() || out == folded) return {};
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!(c >= 'a' && c <= 'z')) return {};
  }
  return out;
}

// The Latin letters a folded non-ASCII piece reads as (a look-alike, or the letter without its
// diacritics), empty when none. Skeletons and transliteration cost microseconds a piece, and
// texts repeat few distinct ones: each thread keeps what it worked out, up to a bound, so a
// text made of ever new combining sequences costs no more memory than that.
const std::string& latin_form(std::string_view piece) {
  thread_local std::unordered_map<std::string, std::string> known;
  thread_local std::string key;
  key.assign(piece);
  if (const auto found = known.find(key); found != known.end()) return found->second;
  if (known.size() >= 4096) known.clear();
  std::string form = latin_look_alike(key);
  if (form.empty()) form = latin_without_accents(key);
  return known.emplace(key, std::move(form)).first->second;
}

// Characters that end a line inside a text.
bool is_line_break(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

// Hyphen-minus, hyphen, non-breaking hyphen and soft hyphen: what ends a line inside a word.
bool is_line_end_hyphen(char32_t cp) { return cp == '-' || cp == 0x2010 || cp == 0x2011 || cp == 0xAD; }

// A line that ends in a hyphen after a letter: from `at`, a run of hyphens, one line break
// (white space on either side) and a letter. `length` is the bytes up to that letter, 0 when the
// text does not read so. A soft hyphen always breaks a word, which the letter continues (`join`);
// a visible hyphen does too unless a small letter before it meets a capital after it
// ("Acme-\nBank" is two words joined by a hyphen, read as a space).
struct LineEndHyphen {
  std::size_t length = 0;
  bool join = false;
};

// Can the byte after a hyphen continue a line-end hyphen run (white space, another hyphen, a
// non-ASCII byte)? Most hyphens join two words on one line and need no closer look.
constexpr bool may_follow_line_end_hyphen(unsigned char c) {
  return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '-' || c >= 0x80;
}

LineEndHyphen line_end_hyphen(std::string_view text, std::size_t at, char32_t before) {
  if (!u_isUAlphabetic(static_cast<UChar32>(before))) return {};
  std::size_t i = at;
  bool soft = false, hyphen = false, line_break = false;
  while (i < text.size()) {
    std::size_t next = i;
    const char32_t cp = next_code_point(text, next);
    if (!line_break && is_line_end_hyphen(cp) && next - at <= 16) {
      if (cp == 0xAD) soft = true;
      hyphen = true;
    } else if (hyphen && !line_break && is_line_break(cp)) {
      line_break = true;
      if (cp == '\r' && next < text.size() && text[next] == '\n') ++next;
    } else if (hyphen && is_white_space(cp) && !is_line_break(cp)) {
      // white space around the line break
    } else if (line_break && u_isUAlphabetic(static_cast<UChar32>(cp))) {
      const bool compound = !soft && u_isULowercase(static_cast<UChar32>(before)) && u_isUUppercase(static_cast<UChar32>(cp));
      return {i - at, !compound};
    } else {
      return {};
    }
    i = next;
  }
  return {};
}

bool has_boundary_before(const icu::Normalizer2* n, char32_t cp) {
  return cp < 0x80 || n == nullptr || n->hasBoundaryBefore(static_cast<UChar32>(cp));
}

// Joiners of words that read as a space inside a name, as they fold: hyphen-minus, hyphen (the
// non-breaking one folds to it), en dash, low line, and the full stop of an address or slug
// ("jose.nunez@", "/in/fiona.angstrom"); their full-width and small forms fold to these.
bool is_word_joiner(std::string_view folded) {
  return folded == "-" || folded == "_" || folded == "." || folded == "\xE2\x80\x90" || folded == "\xE2\x80\x93";
}

enum class AsciiKind : std::uint8_t { other, space, word, joiner };

constexpr std::array<AsciiKind, 128> kAsciiKinds = [] {
  std::array<AsciiKind, 128> kinds{};
  for (int c = 0; c < 128; ++c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) kinds[c] = AsciiKind::space;
    else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) kinds[c] = AsciiKind::word;
    else if (c == '-' || c == '_' || c == '.') kinds[c] = AsciiKind::joiner;
  }
  return kinds;
}();

// The folding of one text into `out`, and per folded byte its unit's original start and whether
// the unit came from a letter or digit (when the vectors are given).
void fold_text(std::string_view original, std::string& out, std::vector<std::uint32_t>* origin,
               std::vector<std::uint8_t>* word_of) {
  const icu::Normalizer2* norm = folding();
  out.reserve(original.size());
  if (origin) origin->reserve(original.size());
  if (word_of) word_of->reserve(original.size());

  // Original start of the unit being built: invisible characters before a unit belong to it.
  std::size_t unit_start = 0;
  bool unit_open = false;
  bool last_space = false;  // the last unit is a collapsed white-space run
  bool last_word = false;   // the last unit came from a letter or digit
  char32_t last_cp = 0;     // the first character of the last unit
  std::size_t joiner_at = std::string::npos;  // folded start of a word joiner after a word, the last unit

  auto emit = [&](std::string_view bytes, std::size_t from, bool word) {
    out.append(bytes);
    if (origin) origin->insert(origin->end(), bytes.size(), static_cast<std::uint32_t>(from));
    if (word_of) word_of->insert(word_of->end(), bytes.size(), word ? 1 : 0);
  };

  std::size_t i = 0;
  std::string piece;
  while (i < original.size()) {
    const std::size_t start = i;
    // Most text: a run of ASCII characters, none followed by a combining one, folds byte by byte
    // into room made once for the whole run. The run stops before the last ASCII character
    // ahead of a non-ASCII one, which may take a combining mark.
    std::size_t end = i;
    while (end + 8 <= original.size()) {
      std::uint64_t eight;
      std::memcpy(&eight, original.data() + end, 8);
      if (eight & 0x8080808080808080ull) break;
      end += 8;
    }
    while (end < original.size() && static_cast<unsigned char>(original[end]) < 0x80) ++end;
    if (end < original.size() && end > i) --end;
    if (end > i) {
      std::size_t n = out.size();
      out.resize(n + (end - i));
      if (origin) origin->resize(n + (end - i));
      if (word_of) word_of->resize(n + (end - i));
      char* o = out.data();
      std::uint32_t* from = origin ? origin->data() : nullptr;
      std::uint8_t* w = word_of ? word_of->data() : nullptr;
      // Invisible characters just before the run belong to its first unit.
      std::size_t unit = unit_open ? unit_start : i;
      unit_open = false;
      const std::size_t run_start = i;
      bool hyphen_at = false;
      for (; i < end; unit = ++i) {
        const auto c = static_cast<unsigned char>(original[i]);
        const AsciiKind kind = kAsciiKinds[c];
        if (kind == AsciiKind::space) {
          if (!last_space) {
            o[n] = ' ';
            if (from) from[n] = static_cast<std::uint32_t>(unit);
            if (w) w[n] = 0;
            ++n;
            last_space = true;
            last_word = false;
            joiner_at = std::string::npos;
          }
          continue;
        }
        const bool word = kind == AsciiKind::word;
        if (kind == AsciiKind::joiner && last_word && c == '-' && i + 1 < original.size() &&
            may_follow_line_end_hyphen(static_cast<unsigned char>(original[i + 1]))) [[unlikely]] {
          // A hyphen before white space may end a line inside a word: looked at after the run, so
          // the loop stays free of calls.
          hyphen_at = true;
          break;
        }
        if (word && joiner_at != std::string::npos) {
          // The joiner is the last unit; a multi-byte one shrinks to its first byte.
          o[joiner_at] = ' ';
          if (w) w[joiner_at] = 0;
          n = joiner_at + 1;
        }
        joiner_at = kind == AsciiKind::joiner && last_word ? n : std::string::npos;
        o[n] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (from) from[n] = static_cast<std::uint32_t>(unit);
        if (w) w[n] = word ? 1 : 0;
        ++n;
        last_space = false;
        last_word = word;
      }
      if (i > run_start) last_cp = static_cast<unsigned char>(original[i - 1]);
      out.resize(n);
      if (origin) origin->resize(n);
      if (word_of) word_of->resize(n);
      if (hyphen_at) {
        // A word broken over a line joins the next letter's unit, which may lie past this run;
        // a compound broken at its hyphen reads as two words. Any other hyphen goes on as usual.
        if (const auto hyphen = line_end_hyphen(original, i, last_cp); hyphen.length != 0) {
          if (hyphen.join) {
            unit_start = unit;
            unit_open = true;
          } else {
            emit(" ", unit, false);
            last_space = true;
            last_word = false;
            joiner_at = std::string::npos;
          }
          i += hyphen.length;
        } else {
          joiner_at = out.size();
          emit("-", unit, false);
          last_space = false;
          last_word = false;
          ++i;
        }
      }
      continue;
    }

    const char32_t cp = next_code_point(original, i);
    if (last_word && is_line_end_hyphen(cp)) {
      if (const auto hyphen = line_end_hyphen(original, start, last_cp); hyphen.length != 0) {
        if (!unit_open) {
          unit_start = start;
          unit_open = true;
        }
        if (!hyphen.join) {
          emit(" ", unit_start, false);
          last_space = true;
          last_word = false;
          joiner_at = std::string::npos;
          unit_open = false;
        }
        i = start + hyphen.length;
        continue;
      }
    }
    const std::size_t first_end = i;
    // The normalisation segment: this character and the following ones that may combine with it.
    while (i < original.size()) {
      std::size_t j = i;
      const char32_t next = next_code_point(original, j);
      // A soft hyphen would fold away with the letter before it: it stays a piece of its own.
      if (next == 0xAD || has_boundary_before(norm, next)) break;
      i = j;
    }
    if (!unit_open) {
      unit_start = start;
      unit_open = true;
    }
    const bool lone = i == first_end;

    if (lone && is_white_space(cp)) {
      if (!last_space) {
        emit(" ", unit_start, false);
        last_space = true;
        last_word = false;
        joiner_at = std::string::npos;
      }
      unit_open = false;
      continue;
    }

    const bool word = is_alphanumeric(cp);
    std::string_view bytes;
    char ascii = 0;
    if (lone && cp < 0x80) {
      ascii = static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
      bytes = std::string_view(&ascii, 1);
    } else if (lone && cp == 0xFFFD && original.substr(start, i - start) != "\xEF\xBF\xBD") {
      bytes = "\xEF\xBF\xBD";  // a malformed byte
    } else if (norm == nullptr || (lone && norm->isInert(static_cast<UChar32>(cp)))) {
      bytes = original.substr(start, i - start);
    } else {
      UErrorCode status = U_ZERO_ERROR;
      const auto source = icu::UnicodeString::fromUTF8(
          icu::StringPiece(original.data() + start, static_cast<std::int32_t>(i - start)));
      const icu::UnicodeString result = norm->normalize(source, status);
      piece.clear();
      if (U_SUCCESS(status)) {
        result.toUTF8String(piece);
      } else {
        piece.assign(original.substr(start, i - start));
      }
      bytes = piece;
    }
    if (!all_ascii(bytes)) {
      if (const std::string& latin = latin_form(bytes); !latin.empty()) bytes = latin;
    }
    if (bytes.empty()) continue;  // invisible: it joins the next unit

    // A joiner between two words reads as a space: rewrite it once the next word arrives.
    if (word && joiner_at != std::string::npos) {
      out[joiner_at] = ' ';
      if (word_of) (*word_of)[joiner_at] = 0;
      out.resize(joiner_at + 1);
      if (origin) origin->resize(joiner_at + 1);
      if (word_of) word_of->resize(joiner_at + 1);
    }
    joiner_at = std::string::npos;
    if (lone && is_word_joiner(bytes) && last_word) joiner_at = out.size();
    emit(bytes, unit_start, word);
    last_space = false;
    last_word = word;
    last_cp = cp;
    unit_open = false;
  }
}

}  // namespace

FoldedText::FoldedText(std::string_view original) : original_size_(original.size()) {
  if (original.size() > UINT32_MAX) throw std::length_error("a text to fold is larger than 4 GiB");
  fold_text(original, folded_, &origin_, &word_);
}

std::string name_key(std::string_view name) {
  std::string folded;
  fold_text(name, folded, nullptr, nullptr);
  std::string_view key = folded;
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return std::string(key);
}

bool text_mentions_name(std::string_view text, std::string_view name) {
  const std::string key = name_key(name);
  if (key.empty()) return false;
  const FoldedText folded(text);
  for (std::size_t at = folded.text().find(key); at != std::string::npos; at = folded.text().find(key, at + 1)) {
    if (folded.accepts(at, at + key.size())) return true;
  }
  return false;
}

NameSearch::NameSearch(const std::vector<std::string>& names) {
  keys_.reserve(names.size());
  for (const auto& name : names) keys_.push_back(name_key(name));

  // Byte classes: one per distinct byte of the keys, 0 for every other byte.
  std::uint16_t next_class = 1;
  for (const auto& key : keys_) {
    for (char ch : key) {
      const auto c = static_cast<unsigned char>(ch);
      if (class_of_[c] == 0 && next_class < 256) class_of_[c] = static_cast<std::uint8_t>(next_class++);
    }
  }
  classes_ = next_class;

  // The trie, kept as a full transition table (0 = no edge yet; state 0 is the root).
  std::vector<std::uint32_t> trie(classes_, 0);
  names_at_.emplace_back();
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].empty()) continue;
    longest_ = std::max(longest_, keys_[i].size());
    std::uint32_t state = 0;
    for (char ch : keys_[i]) {
      const auto cls = class_of_[static_cast<unsigned char>(ch)];
      const std::uint32_t edge = trie[static_cast<std::size_t>(state) * classes_ + cls];
      if (edge == 0) {
        const auto created = static_cast<std::uint32_t>(names_at_.size());
        names_at_.emplace_back();
        trie.resize(trie.size() + classes_, 0);
        trie[static_cast<std::size_t>(state) * classes_ + cls] = created;
        state = created;
      } else {
        state = edge;
      }
    }
    names_at_[state].push_back(static_cast<std::uint32_t>(i));
  }

  // Breadth-first: failure links turn the trie into a complete automaton.
  const std::size_t states = names_at_.size();
  delta_ = std::move(trie);
  output_link_.assign(states, 0);
  std::vector<std::uint32_t> fail(states, 0);
  std::deque<std::uint32_t> queue;
  for (std::size_t cls = 0; cls < classes_; ++cls) {
    if (const std::uint32_t child = delta_[cls]; child != 0) queue.push_back(child);
  }
  while (!queue.empty()) {
    const std::uint32_t state = queue.front();
    queue.pop_front();
    const std::uint32_t f = fail[state];
    output_link_[state] = names_at_[f].empty() ? output_link_[f] : f;
    for (std::size_t cls = 0; cls < classes_; ++cls) {
      std::uint32_t& edge = delta_[static_cast<std::size_t>(state) * classes_ + cls];
      const std::uint32_t via_fail = delta_[static_cast<std::size_t>(f) * classes_ + cls];
      if (edge != 0) {
        fail[edge] = via_fail;
        queue.push_back(edge);
      } else {
        edge = via_fail;
      }
    }
  }
  first_output_.resize(states);
  for (std::size_t s = 0; s < states; ++s)
    first_output_[s] = names_at_[s].empty() ? output_link_[s] : static_cast<std::uint32_t>(s);
  for (auto& target : delta_)
    target = static_cast<std::uint32_t>(target * classes_) | (first_output_[target] != 0 ? kEnds : 0);
}

template <class OnEnd>
void NameSearch::for_each_end(std::string_view folded, OnEnd&& on_end) const {
  if (longest_ == 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(folded.data());
  const std::size_t size = folded.size();
  std::uint32_t row = 0;
  std::size_t i = 0;
  while (i < size) {
    // Names are rare in a text: the tight loop runs to the next byte where one ends.
    for (; i < size; ++i) {
      row = step(row, bytes[i]);
      if (row & kEnds) break;
    }
    if (i == size) break;
    for (std::uint32_t s = first_output_[state_of(row)]; s != 0; s = output_link_[s]) {
      for (const auto name : names_at_[s]) on_end(name, i + 1);
    }
    ++i;
  }
}

void NameSearch::find_all(const FoldedText& text,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& on_find) const {
  std::vector<std::vector<std::size_t>> starts(keys_.size());
  for_each_end(text.text(), [&](std::size_t name, std::size_t end) { starts[name].push_back(end - keys_[name].size()); });
  for (std::size_t name = 0; name < keys_.size(); ++name) {
    const std::size_t length = keys_[name].size();
    std::size_t resume = 0;
    for (const std::size_t s : starts[name]) {
      if (s < resume) continue;
      resume = s + length;
      if (!text.accepts(s, s + length)) continue;
      const auto [from, to] = text.original_span(s, s + length);
      on_find(name, from, to);
    }
  }
}

void NameSearch::mark_present(std::string_view folded, std::vector<char>& present) const {
  present.resize(keys_.size(), 0);
  if (longest_ == 0) return;
  std::vector<char> visited(names_at_.size(), 0);
  std::uint32_t row = 0;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    row = step(row, static_cast<unsigned char>(folded[i]));
    if (row & kEnds) visited[state_of(row)] = 1;
  }
  for (std::uint32_t s = 1; s < visited.size(); ++s) {
    if (!visited[s]) continue;
    for (std::uint32_t t = first_output_[s]; t != 0; t = output_link_[t]) {
      for (const auto name : names_at_[t]) present[name] = 1;
    }
  }
}

}  // namespace tw
