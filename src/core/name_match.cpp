#include "core/name_match.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <unordered_map>

#include <memory>
#include <optional>
#include <span>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include "core/html_reference.hpp"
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

// The flags of a folded unit (FoldedText::kWord and the case bits) from an ASCII character.
constexpr std::uint8_t ascii_flags(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return FoldedText::kWord | FoldedText::kUpper;
  if (c >= 'a' && c <= 'z') return FoldedText::kWord | FoldedText::kLower;
  return c >= '0' && c <= '9' ? FoldedText::kWord : 0;
}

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

  auto emit = [&](std::string_view bytes, std::size_t from, std::uint8_t flags) {
    out.append(bytes);
    if (origin) origin->insert(origin->end(), bytes.size(), static_cast<std::uint32_t>(from));
    if (word_of) word_of->insert(word_of->end(), bytes.size(), flags);
  };
  // Line breaks in the white space unit being built; a second one marks a paragraph.
  std::size_t line_breaks = 0;
  const auto count_break = [&](char32_t cp, char32_t next) {
    if (!(cp == '\n' || (cp == '\r' && next != '\n') || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029)) return;
    if (++line_breaks >= 2 && word_of && !word_of->empty()) word_of->back() |= FoldedText::kParagraph;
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
            line_breaks = 0;
          }
          if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) {
            if (!(c == '\r' && i + 1 < original.size() && original[i + 1] == '\n') && ++line_breaks >= 2 && w) w[n - 1] |= FoldedText::kParagraph;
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
        if (w) w[n] = ascii_flags(c);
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
            emit(" ", unit, 0);
            last_space = true;
            last_word = false;
            joiner_at = std::string::npos;
            line_breaks = 0;
          }
          i += hyphen.length;
        } else {
          joiner_at = out.size();
          emit("-", unit, 0);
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
          emit(" ", unit_start, 0);
          line_breaks = 0;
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
        emit(" ", unit_start, 0);
        last_space = true;
        last_word = false;
        joiner_at = std::string::npos;
        line_breaks = 0;
      }
      std::size_t after = i;
      count_break(cp, i < original.size() ? next_code_point(original, after) : 0);
      unit_open = false;
      continue;
    }

    bool word = is_alphanumeric(cp);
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
    // A letter that reads as punctuation (the modifier letter apostrophe U+02BC) is none.
    if (word && all_ascii(bytes) && std::none_of(bytes.begin(), bytes.end(), [](char b) { return ascii_flags(static_cast<unsigned char>(b)) != 0; }))
      word = false;
    std::uint8_t flags = word ? FoldedText::kWord : 0;
    if (word && (u_isUUppercase(static_cast<UChar32>(cp)) || u_istitle(static_cast<UChar32>(cp)))) flags |= FoldedText::kUpper;
    else if (word && u_isULowercase(static_cast<UChar32>(cp))) flags |= FoldedText::kLower;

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
    emit(bytes, unit_start, flags);
    last_space = false;
    last_word = word;
    last_cp = cp;
    unit_open = false;
  }
}

}  // namespace

namespace {

// Inline elements: their tags stand inside a line, and a word goes on across them.
bool inline_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 28> kInline{
      "a",    "abbr", "b",    "bdi",  "bdo", "cite", "code",   "del",  "dfn",   "em",
      "font", "i",    "ins",  "kbd",  "mark", "q",   "s",      "samp", "small", "span",
      "strike", "strong", "sub", "sup", "tt",  "u",   "var",    "wbr"};
  return std::find(kInline.begin(), kInline.end(), name) != kInline.end();
}

// Elements a text pasted from a page or mail holds; anything else in angle brackets
// ("<EMPLOYER_1>", "<Fiona>") is text.
bool known_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 62> kBlock{
      "address", "article", "aside", "audio", "blockquote", "body", "br", "button", "caption", "center",
      "dd", "details", "div", "dl", "dt", "figcaption", "figure", "footer", "form", "h1",
      "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe",
      "img", "input", "label", "li", "link", "main", "meta", "nav", "ol", "option",
      "p", "picture", "pre", "script", "section", "select", "source", "style", "summary", "svg",
      "table", "tbody", "td", "textarea", "tfoot", "th", "thead", "time", "title", "tr",
      "ul", "video"};
  return inline_tag(name) || std::find(kBlock.begin(), kBlock.end(), name) != kBlock.end();
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alnum(char c) { return ascii_letter(c) || (c >= '0' && c <= '9'); }
bool ascii_punct(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !ascii_alnum(c);
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An HTML tag at `text[at]` ("<", a letter or "/" and a letter): where its name ends and where
// the tag ends (past ">"), or nothing. Quoted attribute values may hold ">"; a tag is short and
// stays on a few lines.
struct TagAt {
  std::size_t name_end = 0;
  std::size_t end = 0;
  std::string name;  // lower case
};
std::optional<TagAt> tag_at(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '/') ++i;
  if (i >= text.size() || !ascii_letter(text[i])) return std::nullopt;
  TagAt tag;
  while (i < text.size() && (ascii_alnum(text[i]) || text[i] == '-')) {
    tag.name += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  const char after = text[i];
  if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r')
    return std::nullopt;
  if (!known_tag(tag.name)) return std::nullopt;
  tag.name_end = i;
  char quote = 0;
  for (; i < text.size() && i - at < 2048; ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      return std::nullopt;
    } else if (c == '>') {
      tag.end = i + 1;
      return tag;
    }
  }
  return std::nullopt;
}

// Is every byte part of a well-formed UTF-8 character (no overlong form, surrogate or value
// past U+10FFFF)?
bool valid_utf8(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, nullptr, bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// Does the text hold anything the view would change? Most texts do not, and an underscore
// inside a word (a token such as "[EMPLOYER_1]", a slug) changes nothing.
bool may_change(std::string_view text) {
  const auto word_byte = [](char b) { return ascii_alnum(b) || static_cast<unsigned char>(b) >= 0x80; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (c) {
      case '*': case '`': case '<': case '&': return true;
      case '~': if (next == '~') return true; break;
      case '\\': if (ascii_punct(next)) return true; break;
      case '%': if (hex_value(next) >= 0) return true; break;
      case '+': if (i > 0 && ascii_letter(text[i - 1]) && ascii_letter(next)) return true; break;
      case '_': if (i == 0 || !word_byte(text[i - 1]) || !word_byte(next)) return true; break;
      default: break;
    }
  }
  return false;
}

}  // namespace

ReaderView::ReaderView(std::string_view original) : original_(original), original_size_(original.size()) {
  if (original.size() > UINT32_MAX) throw std::length_error("a text to fold is larger than 4 GiB");
  if (!may_change(original)) return;
  identity_ = false;
  text_.reserve(original.size());
  start_.reserve(original.size());
  end_.reserve(original.size());
  const auto emit = [&](std::string_view bytes, std::size_t from, std::size_t to) {
    text_.append(bytes);
    start_.insert(start_.end(), bytes.size(), static_cast<std::uint32_t>(from));
    end_.insert(end_.end(), bytes.size(), static_cast<std::uint32_t>(to));
  };
  const auto drop = [&](std::size_t from, std::size_t to) {
    if (!marks_.empty() && marks_.back().second == from) marks_.back().second = static_cast<std::uint32_t>(to);
    else marks_.emplace_back(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
  };
  const std::string_view text = original;
  // Original bytes [from, to) as they are, each its own piece.
  const auto copy = [&](std::size_t from, std::size_t to) {
    const std::size_t n = text_.size();
    text_.append(text, from, to - from);
    start_.resize(n + (to - from));
    end_.resize(n + (to - from));
    for (std::size_t k = 0; k < to - from; ++k) {
      start_[n + k] = static_cast<std::uint32_t>(from + k);
      end_[n + k] = static_cast<std::uint32_t>(from + k + 1);
    }
  };
  std::string decoded;
  std::size_t tag_close = std::string::npos;  // the ">" of a tag whose attributes are being read
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const std::size_t start = i;
    if (i == tag_close) {
      ++i;
      continue;
    }
    switch (c) {
      case '*':
      case '`': {
        while (i < text.size() && text[i] == c) ++i;
        drop(start, i);
        continue;
      }
      case '~': {
        while (i < text.size() && text[i] == '~') ++i;
        if (i - start >= 2) drop(start, i);
        else emit(text.substr(start, 1), start, i);
        continue;
      }
      case '_': {
        while (i < text.size() && text[i] == '_') ++i;
        // Inside a word ("jose_nunez", "josé_núñez") it joins; at a word's edge it is emphasis.
        const auto word_byte = [](char b) { return ascii_alnum(b) || static_cast<unsigned char>(b) >= 0x80; };
        const bool inside = start > 0 && word_byte(text[start - 1]) && i < text.size() && word_byte(text[i]);
        if (inside) emit(text.substr(start, i - start), start, i);
        else drop(start, i);
        continue;
      }
      case '\\': {
        if (i + 1 < text.size() && ascii_punct(text[i + 1])) {
          drop(i, i + 1);
          emit(text.substr(i + 1, 1), i + 1, i + 2);
          i += 2;
        } else {
          emit(text.substr(i, 1), i, i + 1);
          ++i;
        }
        continue;
      }
      case '<': {
        if (const auto tag = tag_at(text, i)) {
          // The name and the brackets go; the attributes (a link's address) stay text. Only a
          // tag without attributes is a mark a replacement may take in: one with them stays whole.
          const bool bare = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(tag->name_end),
                                        text.begin() + static_cast<std::ptrdiff_t>(tag->end) - 1,
                                        [](char b) { return b == ' ' || b == '/'; });
          if (!inline_tag(tag->name)) {
            emit(" ", start, tag->end);
            i = tag->end;
          } else if (bare) {
            drop(start, tag->end);
            i = tag->end;
          } else {
            // The attributes are read on as text (an escaped address in a link too); the ">" goes.
            tag_close = tag->end - 1;
            i = tag->name_end;
          }
        } else {
          emit(text.substr(i, 1), i, i + 1);
          ++i;
        }
        continue;
      }
      case '&': {
        decoded.clear();
        const std::size_t past = decode_html_reference(text, i, decoded);
        if (past == i) {
          emit(text.substr(i, 1), i, i + 1);
          ++i;
        } else {
          if (decoded.empty()) drop(i, past);
          else emit(decoded, i, past);
          i = past;
        }
        continue;
      }
      case '%': {
        // A run of escapes, decoded when the bytes are whole UTF-8 characters.
        decoded.clear();
        std::vector<std::size_t> from;
        std::size_t j = i;
        while (j + 2 < text.size() && text[j] == '%' && hex_value(text[j + 1]) >= 0 && hex_value(text[j + 2]) >= 0) {
          decoded += static_cast<char>(hex_value(text[j + 1]) * 16 + hex_value(text[j + 2]));
          from.push_back(j);
          j += 3;
        }
        if (decoded.empty() || !valid_utf8(decoded)) {
          emit(text.substr(i, 1), i, i + 1);
          ++i;
          continue;
        }
        // Each character's bytes come from its escapes.
        std::size_t at = 0;
        while (at < decoded.size()) {
          std::size_t next = at;
          next_code_point(decoded, next);
          const std::size_t to = next < from.size() ? from[next] : j;
          emit(std::string_view(decoded).substr(at, next - at), from[at], to);
          at = next;
        }
        i = j;
        continue;
      }
      case '+': {
        if (i > 0 && i + 1 < text.size() && ascii_letter(text[i - 1]) && ascii_letter(text[i + 1])) emit(" ", i, i + 1);
        else emit(text.substr(i, 1), i, i + 1);
        ++i;
        continue;
      }
      default: break;
    }
    // Plain bytes up to the next one that may change.
    std::size_t j = i + 1;
    while (j < text.size() && j != tag_close) {
      const char d = text[j];
      if (d == '*' || d == '`' || d == '~' || d == '_' || d == '\\' || d == '<' || d == '&' || d == '%' || d == '+') break;
      ++j;
    }
    copy(i, j);
    i = j;
  }
}

std::pair<std::size_t, std::size_t> ReaderView::original_span(std::size_t start, std::size_t end) const {
  if (identity_) return {start, end};
  std::size_t from = start_of(start);
  std::size_t to = end > start ? end_of(end - 1) : from;
  // A mark inside the find: the marks touching it belong to the value too ("**Fiona** Ångström").
  auto inside = std::lower_bound(marks_.begin(), marks_.end(), from,
                                 [](const std::pair<std::uint32_t, std::uint32_t>& m, std::size_t at) { return m.first < at; });
  if (inside == marks_.end() || inside->first >= to) return {from, to};
  auto before = std::lower_bound(marks_.begin(), marks_.end(), from,
                                 [](const std::pair<std::uint32_t, std::uint32_t>& m, std::size_t at) { return m.second < at; });
  if (before != marks_.end() && before->second == from) from = before->first;
  auto after = std::lower_bound(marks_.begin(), marks_.end(), to,
                                [](const std::pair<std::uint32_t, std::uint32_t>& m, std::size_t at) { return m.first < at; });
  if (after != marks_.end() && after->first == to) to = after->second;
  return {from, to};
}

FoldedText::FoldedText(std::string_view original) : view_(original), original_size_(original.size()) {
  fold_text(view_.text(), folded_, &origin_, &word_);
}

std::string name_key(std::string_view name) {
  // Through the reader's view too, so that any span a search reports keys as the name it found.
  const ReaderView view(name);
  std::string folded;
  fold_text(view.text(), folded, nullptr, nullptr);
  std::string_view key = folded;
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return std::string(key);
}

std::vector<NameVariant> name_variants(std::string_view name, bool person) {
  std::vector<NameVariant> keys;
  const std::string own = name_key(name);
  if (own.empty()) return keys;
  const auto add = [&](std::string key, NameForm form = NameForm::plain) {
    if (key.empty() || key == own) return;
    if (std::none_of(keys.begin(), keys.end(), [&](const NameVariant& v) { return v.key == key; }))
      keys.push_back({std::move(key), form});
  };
  // The digraphs are read off the composed, case-folded name, before accents are taken away.
  std::string digraphs;
  if (const icu::Normalizer2* norm = folding(); norm != nullptr && !all_ascii(name)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString folded = norm->normalize(icu::UnicodeString::fromUTF8(name), status);
    std::string composed;
    if (U_SUCCESS(status)) folded.toUTF8String(composed);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kDigraphs{{
        {"\xC3\xA4", "ae"}, {"\xC3\xA6", "ae"}, {"\xC3\xB6", "oe"}, {"\xC3\xB8", "oe"},
        {"\xC5\x93", "oe"}, {"\xC3\xBC", "ue"}, {"\xC3\xA5", "aa"}}};
    bool changed = false;
    for (std::size_t at = 0; at < composed.size();) {
      bool replaced = false;
      for (const auto& [letter, spelled] : kDigraphs) {
        if (std::string_view(composed).substr(at).starts_with(letter)) {
          digraphs += spelled;
          at += letter.size();
          replaced = changed = true;
          break;
        }
      }
      if (!replaced) digraphs += composed[at++];
    }
    if (changed) add(name_key(digraphs));
    else digraphs.clear();
  }
  if (person) {
    for (const std::string& key : {own, digraphs.empty() ? std::string() : name_key(digraphs)}) {
      const std::size_t last = key.rfind(' ');
      if (key.empty() || last == std::string::npos) continue;
      const std::string surname = key.substr(last + 1);
      const std::string given = key.substr(0, last);
      add(surname + ", " + given, NameForm::surname_first);
      add(surname + " " + given, NameForm::surname_first);
    }
    // "Dr. Doe", "Ms Doe", "J. Doe": the surname after a title or the first name's initial.
    if (const std::size_t last = own.rfind(' '); last != std::string::npos) {
      const std::string surname = own.substr(last + 1);
      for (const char* title : {"mr", "ms", "mrs", "mx", "dr", "prof"}) add(std::string(title) + " " + surname, NameForm::titled);
      std::size_t first_end = 0;
      next_code_point(own, first_end);
      if (first_end < own.size() && own[first_end] != ' ') add(own.substr(0, first_end) + " " + surname, NameForm::initial);
    }
  }
  return keys;
}

std::vector<std::string> name_variant_keys(std::string_view name, bool person) {
  std::vector<std::string> keys;
  for (auto& variant : name_variants(name, person))
    if (variant.form == NameForm::plain || variant.form == NameForm::surname_first) keys.push_back(std::move(variant.key));
  return keys;
}

namespace {

// Legal forms as their letters ("S.A.S." is "sas"), lower case.
bool legal_form(std::string_view letters) {
  static constexpr std::array<std::string_view, 52> kForms{
      "inc", "incorporated", "llc", "lc", "ltd", "limited", "gmbh", "mbh", "ag", "kg", "kgaa", "ohg", "ug",
      "sa", "sas", "sarl", "sca", "spa", "srl", "sl", "sro", "as", "asa", "aps", "ab", "oy", "oyj", "nv",
      "bv", "plc", "llp", "lp", "co", "corp", "corporation", "company", "cos", "pty", "pte", "pvt", "bhd",
      "sdn", "kk", "gk", "se", "ev", "eg", "lda", "ltda", "sac", "sae", "ooo"};
  return std::find(kForms.begin(), kForms.end(), letters) != kForms.end();
}

}  // namespace

std::string name_without_legal_form(std::string_view name) {
  // Words as written: runs of anything but white space and commas.
  struct Word {
    std::size_t start, end;
    std::string letters;  // ASCII letters and digits, lower case
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    Word w{i, i, {}};
    while (i < name.size() && name[i] != ',' && name[i] != ' ' && name[i] != '\t' && name[i] != '\n' && name[i] != '\r') {
      const char d = name[i];
      if ((d >= 'a' && d <= 'z') || (d >= '0' && d <= '9')) w.letters.push_back(d);
      else if (d >= 'A' && d <= 'Z') w.letters.push_back(static_cast<char>(d - 'A' + 'a'));
      ++i;
    }
    w.end = i;
    words.push_back(std::move(w));
  }
  std::size_t kept = words.size();
  for (bool stripped = true; stripped && kept > 1;) {
    stripped = false;
    std::string joined;
    for (std::size_t n = 1; n <= 3 && n < kept; ++n) {
      joined = words[kept - n].letters + joined;
      if (legal_form(joined)) {
        kept -= n;
        stripped = true;
        break;
      }
    }
    // "& Co.", "and Company": the joining word goes with the form.
    while (stripped && kept > 1 && (words[kept - 1].letters.empty() || words[kept - 1].letters == "and")) --kept;
  }
  if (kept == words.size() || kept == 0) return {};
  std::string core(name.substr(0, words[kept - 1].end));
  while (!core.empty() && (core.back() == ',' || core.back() == ' ' || core.back() == '&')) core.pop_back();
  return name_key(core).empty() ? std::string() : core;
}




NameSearch::NameSearch(const std::vector<std::string>& names) {
  keys_.reserve(names.size());
  for (const auto& name : names) keys_.push_back(name_key(name));
  build();
}

NameSearch::NameSearch(AlreadyKeys, std::vector<std::string> keys) : keys_(std::move(keys)) { build(); }

void NameSearch::build() {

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
  find_folded(text, [&](std::size_t name, std::size_t start, std::size_t end) {
    const auto [from, to] = text.original_span(start, end);
    on_find(name, from, to);
  });
}

void NameSearch::find_folded(const FoldedText& text,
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
      on_find(name, s, s + length);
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

bool FoldedText::part_starts(std::size_t at) const {
  if (at == 0 || at >= folded_.size() || !word_at(at - 1) || !word_at(at) || !upper_at(at)) return false;
  // A part of one letter is none: "xAcme", "eBay", "iPhone" and "AcmeX" are words of their own.
  // (A unit of more than 32 bytes, a letter under a heap of marks, is no part's edge: what a
  // find's acceptance reads around it stays within a few dozen bytes.)
  std::size_t previous = at - 1;
  while (previous > 0 && at - previous < 32 && !unit_bound(previous)) --previous;
  if (previous == 0 || !unit_bound(previous) || !word_at(previous - 1)) return false;
  std::size_t next = at + 1;
  while (next < folded_.size() && next - at < 32 && !unit_bound(next)) ++next;
  if (!unit_bound(next)) return false;
  if (!word_at(next)) return false;
  if (lower_at(at - 1)) return true;
  // "ACMECorp": the last capital before a small letter begins the part.
  return upper_at(at - 1) && lower_at(next);
}

TextSkeleton::TextSkeleton(const FoldedText& text) {
  const std::string& folded = text.text();
  bytes_.reserve(folded.size());
  at_.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (!text.word_at(i)) continue;
    bytes_.push_back(folded[i]);
    at_.push_back(static_cast<std::uint32_t>(i));
  }
}

namespace {

// Separators that may stand inside a name as a reader still reads it, as they fold: full stop,
// hyphen-minus, low line, apostrophes (U+2019 and the modifier letter fold to "'"), the hyphens,
// en dash and middle dot.
std::size_t name_separator_at(std::string_view folded, std::size_t at) {
  static constexpr std::array<std::string_view, 10> kSeparators{
      ".", "-", "_", "'", "`", "\xC2\xB4", "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x93", "\xC2\xB7"};
  for (const auto sep : kSeparators)
    if (folded.substr(at).starts_with(sep)) return sep.size();
  return 0;
}

bool is_title(std::string_view word) {
  return word == "mr" || word == "ms" || word == "mrs" || word == "mx" || word == "dr" || word == "prof";
}

}  // namespace

std::shared_ptr<const SkeletonSearch::Built> SkeletonSearch::build(const std::vector<Name>& names) {
  std::vector<Key> keys;
  std::vector<std::string> skeletons;
  keys.reserve(names.size());
  skeletons.reserve(names.size());
  for (const auto& name : names) {
    Key key;
    key.form = name.form;
    key.capitalised = name.capitalised;
    const FoldedText folded(name.text);
    const std::string& f = folded.text();
    std::size_t last = std::string::npos;  // folded offset of the last letter or digit
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (!folded.word_at(i)) continue;
      std::string gap = last == std::string::npos ? std::string() : f.substr(last + 1, i - last - 1);
      const bool brk = last != std::string::npos && (!gap.empty() || (folded.unit_bound(i) && folded.part_starts(i)));
      key.skeleton.push_back(f[i]);
      key.gaps.push_back(std::move(gap));
      key.breaks.push_back(brk ? 1 : 0);
      last = i;
    }
    skeletons.push_back(key.skeleton);
    keys.push_back(std::move(key));
  }
  return std::make_shared<const Built>(Built{std::move(keys), NameSearch(NameSearch::AlreadyKeys{}, std::move(skeletons))});
}

SkeletonSearch::SkeletonSearch(const std::vector<Name>& names) : built_(build(names)) {}

void SkeletonSearch::mark_present(const TextSkeleton& text, std::vector<char>& present) const {
  built_->present.mark_present(text.bytes(), present);
}

bool SkeletonSearch::accepts(const FoldedText& text, const TextSkeleton& skeleton, const Key& key, std::size_t s,
                             std::size_t e) const {
  const std::string& f = text.text();
  const std::size_t fs = skeleton.folded_at(s), fe = skeleton.folded_at(e - 1) + 1;
  if (!text.unit_bound(fs) || !text.unit_bound(fe)) return false;
  if (fs > 0 && text.word_at(fs - 1) && !text.part_starts(fs)) return false;
  if (text.word_at(fe) && !text.part_starts(fe)) {
    // A plural or genitive without its apostrophe: one "s" may follow.
    if (!(f[fe] == 's' && text.unit_bound(fe + 1) && (!text.word_at(fe + 1) || text.part_starts(fe + 1)))) return false;
  }
  if (key.capitalised && !text.upper_at(fs)) return false;

  // The text's pieces inside the find (runs of letters and digits written together) and whether
  // each of its breaks falls where the name has one.
  bool off_break = false, all_single = true;
  std::size_t piece_units = 1;
  for (std::size_t p = s + 1; p < e; ++p) {
    const std::size_t from = skeleton.folded_at(p - 1) + 1, to = skeleton.folded_at(p);
    const std::size_t k = p - s;
    if (from == to) {
      if (text.unit_bound(to)) ++piece_units;
      // A title or an initial stands apart from the surname ("jdoe" is a handle, not J. Doe).
      if (key.breaks[k] && (key.form == NameForm::titled || key.form == NameForm::initial)) return false;
      continue;
    }
    if (piece_units > 1) all_single = false;
    piece_units = 1;
    const std::string_view gap = std::string_view(f).substr(from, to - from);
    if (gap == key.gaps[k] && !text.paragraph_at(from)) continue;  // written as registered
    // A separator run: at most two marks and one white space unit with at most one line break.
    std::size_t marks = 0, spaces = 0;
    bool space_before_mark = false, mark_before_space = false, dash = false, stop = false;
    for (std::size_t i = from; i < to;) {
      if (f[i] == ' ') {
        if (++spaces > 1 || text.paragraph_at(i)) return false;
        if (marks > 0) mark_before_space = true;
        ++i;
        continue;
      }
      const std::size_t n = name_separator_at(f, i);
      if (n == 0 || ++marks > 2) return false;
      if (spaces > 0) space_before_mark = true;
      if (f[i] == '.') stop = true;
      else if (f[i] == '-' || n == 3) dash = true;
      i += n;
    }
    // "Globex - Systems" and "Globex. Systems" are two phrases; "Q. V." and "Dr. Doe" are one.
    if (dash && space_before_mark && mark_before_space) return false;
    if (stop && mark_before_space) {
      std::size_t piece_start = from;
      while (piece_start > 0 && text.word_at(piece_start - 1)) --piece_start;
      std::size_t units = 0;
      for (std::size_t i = piece_start; i < from; ++i) units += text.unit_bound(i) ? 1 : 0;
      const std::string_view piece = std::string_view(f).substr(piece_start, from - piece_start);
      if (units > 1 && !(key.form == NameForm::titled && is_title(piece))) return false;
    }
    if (!key.breaks[k]) off_break = true;
  }
  if (piece_units > 1) all_single = false;
  if (off_break && !all_single) return false;
  if (key.form == NameForm::surname_first) {
    // A list comma makes no surname-first name: "John Doe, Jane Smith" names John Doe and Jane
    // Smith. A capital word just after the given name, or just before the surname when a word
    // stands before it in turn, continues another name.
    std::size_t after = fe;
    if (after < f.size() && f[after] == ' ') ++after;
    if (after != fe && text.upper_at(after)) return false;
    if (fs >= 2 && f[fs - 1] == ' ' && text.word_at(fs - 2)) {
      std::size_t word = fs - 1;
      while (word > 0 && fs - word < 64 && text.word_at(word - 1)) --word;
      const bool inside = word >= 2 && (text.word_at(word - 2) || f[word - 2] == ',') && f[word - 1] == ' ';
      if (text.upper_at(word) && inside) return false;
    }
  }
  return true;
}

std::vector<SkeletonSearch::Find> SkeletonSearch::occurrences(const FoldedText& text, const TextSkeleton& skeleton,
                                                              std::size_t name) const {
  std::vector<Find> out;
  const Key& key = built_->keys[name];
  if (key.skeleton.empty()) return out;
  const std::string& bytes = skeleton.bytes();
  for (std::size_t at = bytes.find(key.skeleton); at != std::string::npos; at = bytes.find(key.skeleton, at)) {
    const std::size_t end = at + key.skeleton.size();
    out.push_back({skeleton.folded_at(at), skeleton.folded_at(end - 1) + 1, accepts(text, skeleton, key, at, end)});
    at = end;
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> SkeletonSearch::finds(const FoldedText& text, const TextSkeleton& skeleton,
                                                                       std::size_t name) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& find : occurrences(text, skeleton, name))
    if (find.accepted) out.emplace_back(find.start, find.end);
  return out;
}

bool text_mentions_name(std::string_view text, std::string_view name) {
  const SkeletonSearch search({{std::string(name)}});
  const FoldedText folded(text);
  return !search.finds(folded, TextSkeleton(folded), 0).empty();
}

namespace {

// Can `cp` stand between two digits of one number? Anything but a letter, a digit and the
// commas and semicolons that list numbers ("555, 867, 5309"): dashes, dots, slashes, brackets,
// colons, bullets, bars.
bool number_separator(char32_t cp) {
  if (cp == ',' || cp == ';' || cp == 0xFF0C || cp == 0xFF1B || cp == 0x3001 || cp == 0x060C) return false;
  if (is_white_space(cp)) return true;
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type != U_UPPERCASE_LETTER && type != U_LOWERCASE_LETTER && type != U_TITLECASE_LETTER &&
         type != U_MODIFIER_LETTER && type != U_OTHER_LETTER && type != U_DECIMAL_DIGIT_NUMBER &&
         type != U_LETTER_NUMBER && type != U_OTHER_NUMBER && type != U_CONTROL_CHAR;
}

}  // namespace

void for_each_digit_run(const ReaderView& view, std::size_t least,
                        const std::function<void(const std::string&, const std::vector<std::pair<std::size_t, std::size_t>>&)>& on_run) {
  const std::string_view text = view.text();
  std::string digits;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t gap = 0, breaks = 0;  // separators since the last digit
  const auto finish = [&] {
    if (digits.size() >= least) on_run(digits, spans);
    digits.clear();
    spans.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    if (c < 0x80) ++i;
    else cp = next_code_point(text, i);
    const std::int32_t value = c >= '0' && c <= '9' ? c - '0' : c < 0x80 ? -1 : u_charDigitValue(static_cast<UChar32>(cp));
    if (value >= 0 && value <= 9) {
      digits.push_back(static_cast<char>('0' + value));
      spans.emplace_back(view.start_of(start), view.end_of(i - 1));
      gap = breaks = 0;
      continue;
    }
    if (digits.empty()) continue;
    if (cp == '\r' && i < text.size() && text[i] == '\n') ++i;
    const bool line_break = cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029 || cp == 0x85;
    if (number_separator(cp) && ++gap <= 4 && (breaks += line_break ? 1 : 0) <= 1) continue;
    finish();
    gap = breaks = 0;
  }
  finish();
}

namespace {

// An address's labels as keys: its local part's words ("t.nakamura" is "t", "nakamura"), then its
// domain's labels. Empty when it is no address.
std::vector<std::string> address_labels(std::string_view address, std::size_t& locals) {
  std::vector<std::string> labels;
  locals = 0;
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0) return labels;
  const std::string local = name_key(address.substr(0, at));
  for (std::size_t from = 0; from <= local.size();) {
    const std::size_t space = std::min(local.find(' ', from), local.size());
    if (space > from) labels.push_back(local.substr(from, space - from));
    from = space + 1;
  }
  locals = labels.size();
  if (locals == 0) return {};
  std::string_view domain = address.substr(at + 1);
  while (!domain.empty()) {
    const std::size_t dot = domain.find('.');
    std::string key = name_key(domain.substr(0, dot));
    if (key.empty()) return {};
    labels.push_back(std::move(key));
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  if (labels.size() == locals) return {};
  return labels;
}

std::vector<std::string> first_labels(const std::vector<std::string>& addresses) {
  std::vector<std::string> firsts;
  for (const auto& address : addresses) {
    std::size_t locals = 0;
    const auto labels = address_labels(address, locals);
    firsts.push_back(labels.empty() ? std::string() : labels.front());
  }
  return firsts;
}

// Past `word` at folded `at` when it stands there on unit bounds, else npos.
std::size_t past_literal(const FoldedText& text, std::size_t at, std::string_view word) {
  if (std::string_view(text.text()).substr(at).starts_with(word) && text.unit_bound(at + word.size()))
    return at + word.size();
  return std::string::npos;
}

// Past one optional space unit (a line break or other white space folds to one).
std::size_t past_space(const FoldedText& text, std::size_t at) {
  return at < text.text().size() && text.text()[at] == ' ' ? at + 1 : at;
}

// Past a separator written for `sign` ("@" or "."): the sign itself or its HTML5 name
// ("&commat;", "&period;"; the ideographic full stop for "."), `word` ("at", "dot") alone between
// spaces, or either in any bracket ("[at]", "<dot>", "[.]", "(@)"), with spaces around it
// allowed; npos when none stands at `at`. For ".", a lone space is the folded form of a full
// stop between two words.
std::size_t past_separator(const FoldedText& text, std::size_t at, std::string_view sign, std::string_view word) {
  const std::size_t spaced = past_space(text, at);
  const bool space_before = spaced != at;
  const auto past_sign = [&](std::size_t from) {
    static constexpr std::string_view kAt[] = {"@", "&commat;"};
    static constexpr std::string_view kDot[] = {".", "&period;", "\xE3\x80\x82"};
    const std::span<const std::string_view> forms = sign == "@" ? std::span<const std::string_view>(kAt) : std::span<const std::string_view>(kDot);
    for (const auto form : forms)
      if (const std::size_t past = past_literal(text, from, form); past != std::string::npos) return past;
    return std::string::npos;
  };
  std::size_t past = past_sign(spaced);
  if (past == std::string::npos) {
    for (const char* open : {"[", "(", "{", "<"}) {
      const char close = *open == '[' ? ']' : *open == '(' ? ')' : *open == '{' ? '}' : '>';
      std::size_t inner = past_literal(text, spaced, open);
      if (inner == std::string::npos) continue;
      inner = past_space(text, inner);
      std::size_t named = past_literal(text, inner, word);
      if (named == std::string::npos || text.word_at(named)) named = past_sign(inner);
      if (named == std::string::npos) continue;
      inner = past_literal(text, past_space(text, named), std::string_view(&close, 1));
      if (inner != std::string::npos) {
        past = inner;
        break;
      }
    }
  }
  if (past == std::string::npos && space_before) {
    const std::size_t bare = past_literal(text, spaced, word);
    if (bare != std::string::npos && bare < text.text().size() && text.text()[bare] == ' ') return bare + 1;
  }
  if (past == std::string::npos) return sign == "." && space_before ? spaced : std::string::npos;
  return past_space(text, past);
}

}  // namespace

AddressSearch::AddressSearch(const std::vector<std::string>& addresses) : locals_(first_labels(addresses)) {
  for (const auto& address : addresses) {
    std::size_t locals = 0;
    labels_.push_back(address_labels(address, locals));
    local_labels_.push_back(locals);
  }
}

void AddressSearch::find_all(const FoldedText& text,
                             const std::function<void(std::size_t, std::size_t, std::size_t)>& on_find) const {
  locals_.find_folded(text, [&](std::size_t a, std::size_t s, std::size_t end) {
    if (labels_[a].empty() || text.word_at(end)) return;
    std::size_t at = end;
    for (std::size_t l = 1; at != std::string::npos && l < labels_[a].size(); ++l) {
      if (l == local_labels_[a]) {
        at = past_separator(text, at, "@", "at");
      } else {
        // Inside the local part a hyphen, low line or plus joins too.
        const std::size_t joined = at < text.text().size() && (text.text()[at] == '-' || text.text()[at] == '_' || text.text()[at] == '+') && text.unit_bound(at + 1) ? at + 1 : std::string::npos;
        at = l < local_labels_[a] && joined != std::string::npos ? joined : past_separator(text, at, ".", "dot");
      }
      if (at != std::string::npos) at = past_literal(text, at, labels_[a][l]);
    }
    if (at == std::string::npos || text.word_at(at)) return;
    const auto [from, to] = text.original_span(s, at);
    on_find(a, from, to);
  });
}

}  // namespace tw
