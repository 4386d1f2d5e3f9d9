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
// Registered names are looked for by their skeleton too (`SkeletonSearch`): their letters and
// digits with only separators, or nothing, between them.
//
// Before folding, a text is read as a reader sees it (`ReaderView`): inline Markdown marks
// (emphasis, code, strike-through, backslash escapes) and the names of HTML tags are dropped,
// HTML character references and percent-escapes decoded. A find that holds such a mark also
// takes the marks that touch it, so `**Fiona** Ångström` is replaced whole and
// `**Fiona Ångström**` keeps its emphasis around the replacement.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  bool word_at(std::size_t at) const { return at < folded_.size() && (word_[at] & kWord) != 0; }
  // Was it a capital, a small letter? (Read from the original character: folding loses case.)
  bool upper_at(std::size_t at) const { return at < folded_.size() && (word_[at] & kUpper) != 0; }
  bool lower_at(std::size_t at) const { return at < folded_.size() && (word_[at] & kLower) != 0; }
  // Does the white space unit at `at` hold more than one line break (a paragraph between)?
  bool paragraph_at(std::size_t at) const { return at < folded_.size() && (word_[at] & kParagraph) != 0; }
  // Does a camelCase part begin at unit bound `at` ("Acme|Corp", "ACME|Corp") inside a word?
  bool part_starts(std::size_t at) const;

  static constexpr std::uint8_t kWord = 1, kUpper = 2, kLower = 4, kParagraph = 8;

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

// How a registered name is written besides its own spelling (`name_variants`).
enum class NameForm : std::uint8_t {
  plain,          // the name, or its digraph spelling
  surname_first,  // "doe, jane", "doe jane": never across a list comma ("John Doe, Jane Smith")
  titled,         // "dr doe": a title before the surname
  initial,        // "j doe": an initial before the surname
};
struct NameVariant {
  std::string key;
  NameForm form = NameForm::plain;
};

// `name_variant_keys` with the form of each, and for a person of two words or more also the
// surname after a title (Mr, Ms, Mrs, Mx, Dr, Prof) and after the first name's initial.
std::vector<NameVariant> name_variants(std::string_view name, bool person);

// An organisation's name without its legal form ("Globex Corporation", "Hooli, Inc.", "Acme
// S.A.S." give "Globex", "Hooli", "Acme"), as written; empty when the name ends in none or is
// nothing else.
std::string name_without_legal_form(std::string_view name);


// Many names searched in one pass over a folded text (Aho-Corasick over the folded bytes).
class NameSearch {
 public:
  // Names whose key is empty are never found.
  explicit NameSearch(const std::vector<std::string>& names);
  // Keys taken as they are, not folded again.
  struct AlreadyKeys {};
  NameSearch(AlreadyKeys, std::vector<std::string> keys);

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
  void build();

  std::vector<std::string> keys_;
  std::uint8_t class_of_[256] = {};
  std::size_t classes_ = 1;
  std::vector<std::uint32_t> delta_;
  std::vector<std::uint32_t> output_link_;            // nearest proper suffix state ending a name, or 0
  std::vector<std::uint32_t> first_output_;           // the state itself when it ends a name, else output_link_
  std::vector<std::vector<std::uint32_t>> names_at_;  // names ending exactly at a state
  std::size_t longest_ = 0;
};

// The letters and digits of a folded text, each with its folded offset: where a registered
// name's skeleton is looked for.
class TextSkeleton {
 public:
  explicit TextSkeleton(const FoldedText& text);
  const std::string& bytes() const { return bytes_; }
  std::size_t folded_at(std::size_t at) const { return at_[at]; }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> at_;
};

// Registered names compared by their skeleton: the letters and digits of the folded name,
// against the text's letters and digits where only separators stand between them (white space
// with at most one line break, a full stop, hyphen, underscore or apostrophe of any code point,
// or nothing at all: "Initech Systems" is also "InitechSystems", "#initechsystems",
// "initech-systems.com"). A find begins and ends where a word, a hashtag, a handle, a domain
// label or a camelCase part does ("AcmeCorp" names Acme; "Acmesoft" does not). The text may
// split the name only where the name itself has a break, unless every piece is one letter
// ("Q. V. X." for QVX); a full stop and a space, or a dash with spaces around it, end a phrase
// and join nothing, except after an initial or a title. Where the text writes a break exactly
// as the name does (a comma in "Doe, Jane"), it is that break.
class SkeletonSearch {
 public:
  struct Name {
    std::string text;        // the name as registered (its letter case marks camelCase parts)
    NameForm form = NameForm::plain;
    bool capitalised = false;  // found only where its first letter is a capital ("Apple", never "apple")
    bool operator==(const Name&) const = default;
  };
  explicit SkeletonSearch(const std::vector<Name>& names);

  std::size_t size() const { return built_->keys.size(); }
  const std::string& skeleton(std::size_t name) const { return built_->keys[name].skeleton; }

  // Sets present[i] for every name whose skeleton occurs in the text's skeleton (nothing else tested).
  void mark_present(const TextSkeleton& text, std::vector<char>& present) const;

  // The accepted finds of one name, left to right, as folded spans; the search never resumes
  // inside a find, accepted or not.
  std::vector<std::pair<std::size_t, std::size_t>> finds(const FoldedText& text, const TextSkeleton& skeleton,
                                                         std::size_t name) const;

  // Every find of one name, accepted or not, in the same order. Whether a find is accepted
  // depends on the text at most `context(name)` folded bytes around it.
  struct Find {
    std::size_t start, end;  // folded
    bool accepted;
  };
  std::vector<Find> occurrences(const FoldedText& text, const TextSkeleton& skeleton, std::size_t name) const;
  std::size_t context(std::size_t name) const { return built_->keys[name].form == NameForm::surname_first ? 80 : 40; }

 private:
  struct Key {
    std::string skeleton;
    std::vector<std::string> gaps;  // per skeleton byte, the name's folded separator before it
    std::vector<char> breaks;       // per skeleton byte, the name breaks before it (a separator or a camelCase part)
    NameForm form = NameForm::plain;
    bool capitalised = false;
  };
  bool accepts(const FoldedText& text, const TextSkeleton& skeleton, const Key& key, std::size_t s, std::size_t e) const;

  struct Built {
    std::vector<Key> keys;
    NameSearch present;
  };
  static std::shared_ptr<const Built> build(const std::vector<Name>& names);
  std::shared_ptr<const Built> built_;
};

// Does `name` occur in `text` (the skeleton comparison above)?
bool text_mentions_name(std::string_view text, std::string_view name);

// A number as a reader reads it: digits of any script (as ASCII digits) joined by short runs
// of separators (white space, any dash, "/", ".", a middle dot, brackets: at most four
// characters and one line break between two digits), wherever it stands (glued to letters, an
// extension or a URL). `on_run(digits, spans)` for every run of at least `least` digits, with
// each digit's original byte span.
void for_each_digit_run(const ReaderView& view, std::size_t least,
                        const std::function<void(const std::string&, const std::vector<std::pair<std::size_t, std::size_t>>&)>& on_run);

// Registered e-mail addresses found in a folded text also in the forms people type to hide
// them: by the local part's words and the domain's labels with, between them, "@" as "at",
// "[at]", "(at)", "{at}", "<at>", "[@]", "&commat;" or a spaced "@" (and "%40", "&#64;",
// "&lt;at&gt;" through the view), "." as "dot", "[dot]", "(dot)", "<dot>", "[.]", "&period;",
// the ideographic full stop or a spaced ".", in any case, across a line break.
class AddressSearch {
 public:
  // Entries without "@" are never found.
  explicit AddressSearch(const std::vector<std::string>& addresses);

  // `on_find(address, original start, original end)` for every find, left to right per address.
  void find_all(const FoldedText& text,
                const std::function<void(std::size_t, std::size_t, std::size_t)>& on_find) const;

 private:
  std::vector<std::vector<std::string>> labels_;  // per address: its local part's words, then its domain's labels, as keys
  std::vector<std::size_t> local_labels_;         // per address: how many of them are its local part's
  NameSearch locals_;                              // their first labels
};

}  // namespace tw
