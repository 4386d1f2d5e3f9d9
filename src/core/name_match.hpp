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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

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
  std::size_t origin(std::size_t at) const { return at >= folded_.size() ? original_size_ : origin_[at]; }
  // Did the unit holding folded byte `at` come from a letter or digit?
  bool word_at(std::size_t at) const { return at < folded_.size() && word_[at] != 0; }

  // Is folded [start, end) on unit bounds with no letter or digit just outside it?
  bool accepts(std::size_t start, std::size_t end) const {
    return unit_bound(start) && unit_bound(end) && (start == 0 || !word_at(start - 1)) && !word_at(end);
  }
  // The original byte span of folded [start, end); both must be unit bounds.
  std::pair<std::size_t, std::size_t> original_span(std::size_t start, std::size_t end) const {
    return {origin(start), origin(end)};
  }

 private:
  std::string folded_;
  std::vector<std::uint32_t> origin_;  // per folded byte (texts are far below 4 GiB)
  std::vector<std::uint8_t> word_;   // per folded byte
  std::size_t original_size_ = 0;
};

// A name's folded form with the spaces at both ends removed: the key under which two names
// compare equal ("Müller  GmbH", "MÜLLER-GMBH" and the decomposed spelling all give one key).
std::string name_key(std::string_view name);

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

}  // namespace tw
