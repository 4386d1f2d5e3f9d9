#pragma once
// The one comparison of registered names with text. A text and a name compare in their folded
// view: normalised and case-folded as ICU's NFKC_Casefold does (canonical and compatibility
// equivalents, full case folding, invisible format characters such as soft hyphens and
// zero-width spaces dropped), every run of white space one space, and a hyphen, en dash,
// underscore or full stop standing between two letters or digits one space (so a slug or an
// address's local part, "fiona-angstrom", "jose.nunez", reads as the name), a word broken over a
// line by a hyphen or soft hyphen ("Glo-\nbex") joined again, a non-ASCII letter that reads as a
// Latin one (a Cyrillic or Greek look-alike, a small capital, an apostrophe such as U+2019)
// compared as that letter through ICU's confusable skeletons, and a Latin letter compared
// without its diacritics ("Ångström" and "Angstrom" alike, through ICU's transliterators). A find counts only between word
// boundaries: the folded character before and after it must not come from a letter or digit of
// any script. Finds are reported as byte spans of the original text, so a caller replaces
// exactly those bytes and keeps every other one.
//
// Before folding, a text is read as a reader sees it (`ReaderView`): inline Markdown marks
// (emphasis, code, strike-through, backslash escapes) and the names of HTML tags are dropped,
// HTML character references and percent-escapes decoded. A find that holds such a mark also
// takes the marks that touch it, so `**Fiona** Ångström` is replaced whole and
// `**Fiona Ångström**` keeps its emphasis around the replacement.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// What a reader sees of a text, with the way back to the original bytes: a run of `*`, `` ` ``
// or `~~`, a `_` run at a word's edge, the `\` of a Markdown escape, and an HTML tag's `<name`
// and `>` are dropped (a tag that breaks the line, `<br>` or `<p>`, reads as a space; its
// attributes stay, a link's address is text too); `&...;` references and runs of `%XX` escapes
// that spell UTF-8 are decoded, and `+` between two letters (a URL's space) is a space.
//
// The view does not copy a text it leaves as it is: the original must outlive `text()`.
class ReaderView {
 public:
  explicit ReaderView(std::string_view original);

  std::string_view text() const { return identity_ ? original_ : std::string_view(text_); }
  std::size_t size() const { return identity_ ? original_.size() : text_.size(); }
  // The original start of view byte `at` (the original size at the end).
  std::size_t start_of(std::size_t at) const {
    if (identity_) return at;
    return at >= start_.size() ? original_size_ : start_[at];
  }
  // The original end of the piece that gave view byte `at`.
  std::size_t end_of(std::size_t at) const { return identity_ ? at + 1 : end_[at]; }
  // The original span of view [start, end): from the first piece's start to the last one's end,
  // widened over the marks that touch it when marks stand inside it.
  std::pair<std::size_t, std::size_t> original_span(std::size_t start, std::size_t end) const;

 private:
  std::string_view original_;
  std::size_t original_size_ = 0;
  std::string text_;
  std::vector<std::uint32_t> start_, end_;  // per view byte
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marks_;  // dropped original spans, in order
  bool identity_ = true;
};

// The folded view of one text, with the way back to the original bytes. The folded text is
// made of units: each unit is the folding of one piece of the original (a character with its
// combining marks, a run of white space, the invisible characters before it), and a find must
// begin and end at unit bounds.
class FoldedText {
 public:
  explicit FoldedText(std::string_view original);

  const std::string& text() const { return folded_; }
  std::size_t original_size() const { return original_size_; }

  // Does folded byte `at` begin a unit (or is it the end of the folded text)?
  bool unit_bound(std::size_t at) const {
    return at == 0 || at >= folded_.size() || origin_[at] != origin_[at - 1];
  }
  // The original byte where the unit holding folded byte `at` begins (the original size at the end).
  std::size_t origin(std::size_t at) const { return view_.start_of(at >= folded_.size() ? view_.size() : origin_[at]); }
  // Did the unit holding folded byte `at` come from a letter or digit?
  bool word_at(std::size_t at) const { return at < folded_.size() && word_[at] != 0; }

  // Is folded [start, end) on unit bounds with no letter or digit just outside it? A plural or
  // genitive written without its apostrophe ("Acmes", "Fiona Ångströms plan") counts: one `s`
  // may follow, left outside the find.
  bool accepts(std::size_t start, std::size_t end) const {
    if (!unit_bound(start) || !unit_bound(end) || (start > 0 && word_at(start - 1))) return false;
    if (!word_at(end)) return true;
    return folded_[end] == 's' && unit_bound(end + 1) && !word_at(end + 1);
  }
  // The original byte span of folded [start, end); both must be unit bounds.
  std::pair<std::size_t, std::size_t> original_span(std::size_t start, std::size_t end) const {
    const std::size_t view_end = end >= folded_.size() ? view_.size() : origin_[end];
    return view_.original_span(origin_[start], view_end);
  }

 private:
  ReaderView view_;  // its offsets only: the original text may be gone
  std::string folded_;
  std::vector<std::uint32_t> origin_;  // view byte per folded byte (texts are far below 4 GiB)
  std::vector<std::uint8_t> word_;   // per folded byte
  std::size_t original_size_ = 0;
};

// A name's folded form with the spaces at both ends removed: the key under which two names
// compare equal ("Müller  GmbH", "MÜLLER-GMBH" and the decomposed spelling all give one key).
std::string name_key(std::string_view name);

// The other keys under which a registered name is written: the digraph spellings of German and
// Nordic letters ("Müller" as "mueller", "Ångström" as "aangstroem", "Kjær" as "kjaer") and, for
// a person, the surname first ("doe, jane", "doe jane"). Keys of `name_key`'s form, none equal
// to the name's own key.
std::vector<std::string> name_variant_keys(std::string_view name, bool person);

// Does `name` (non-empty key) occur in `text` between word boundaries?
bool text_mentions_name(std::string_view text, std::string_view name);

// Many names searched in one pass over a folded text (Aho-Corasick over the folded bytes).
class NameSearch {
 public:
  // Names whose key is empty are never found.
  explicit NameSearch(const std::vector<std::string>& names);

  std::size_t size() const { return keys_.size(); }
  const std::string& key(std::size_t name) const { return keys_[name]; }
  std::size_t longest_key() const { return longest_; }

  // For each name, its finds left to right without overlap (after every find, kept or not, the
  // search of that name resumes at its end), kept when `accepts` holds:
  // `on_find(name, original start, original end)`, in order of name and then position.
  void find_all(const FoldedText& text,
                const std::function<void(std::size_t, std::size_t, std::size_t)>& on_find) const;

  // The same finds as folded spans: `on_find(name, folded start, folded end)`.
  void find_folded(const FoldedText& text,
                   const std::function<void(std::size_t, std::size_t, std::size_t)>& on_find) const;

  // Sets present[i] for every name i whose key occurs anywhere in `folded` (boundaries not tested).
  void mark_present(std::string_view folded, std::vector<char>& present) const;

 private:
  // After construction a transition holds its target's row offset (state times classes), with
  // kEnds set when some name ends there, so the pass over the text is one load per byte.
  static constexpr std::uint32_t kEnds = 0x80000000u;
  std::uint32_t step(std::uint32_t row, unsigned char byte) const {
    return delta_[(row & ~kEnds) + class_of_[byte]];
  }
  std::uint32_t state_of(std::uint32_t row) const { return static_cast<std::uint32_t>((row & ~kEnds) / classes_); }
  template <class OnEnd>
  void for_each_end(std::string_view folded, OnEnd&& on_end) const;

  std::vector<std::string> keys_;
  std::uint8_t class_of_[256] = {};
  std::size_t classes_ = 1;
  std::vector<std::uint32_t> delta_;
  std::vector<std::uint32_t> output_link_;            // nearest proper suffix state ending a name, or 0
  std::vector<std::uint32_t> first_output_;           // the state itself when it ends a name, else output_link_
  std::vector<std::vector<std::uint32_t>> names_at_;  // names ending exactly at a state
  std::size_t longest_ = 0;
};

// A number as a reader reads it: digits of any script (as ASCII digits) joined by short runs
// of separators (white space, any dash, "/", ".", a middle dot, brackets: at most four
// characters and one line break between two digits), wherever it stands (glued to letters, an
// extension or a URL). `on_run(digits, spans)` for every run of at least `least` digits, with
// each digit's original byte span.
void for_each_digit_run(const ReaderView& view, std::size_t least,
                        const std::function<void(const std::string&, const std::vector<std::pair<std::size_t, std::size_t>>&)>& on_run);

// Registered e-mail addresses found in a folded text also in the forms people type to hide
// them: "@" as "at", "[at]", "(at)", "{at}" or a spaced "@" (and "%40", "&#64;" through the
// view), "." as "dot", "[dot]" or "(dot)", in any case, across a line break.
class AddressSearch {
 public:
  // Entries without "@" are never found.
  explicit AddressSearch(const std::vector<std::string>& addresses);

  // `on_find(address, original start, original end)` for every find, left to right per address.
  void find_all(const FoldedText& text,
                const std::function<void(std::size_t, std::size_t, std::size_t)>& on_find) const;

 private:
  std::vector<std::vector<std::string>> labels_;  // per address: its domain's labels as keys
  NameSearch locals_;                              // their local parts
};

}  // namespace tw
