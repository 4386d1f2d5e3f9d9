/*
 * Spells ligatures out as their letters: fixed ranges of code points decide what counts as one,
 * and ICU's NFKC data supplies the letters. Text between ligatures is copied byte for byte, so
 * other compatibility characters stay as they are.
 */
#include "services/import/ligatures.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/unicode_text.hpp"

namespace tw::services::import {

namespace {

bool is_ligature(char32_t c) {
  return (c >= 0xFB00 && c <= 0xFB06) || (c >= 0xFB13 && c <= 0xFB17) || c == 0x0132 || c == 0x0133 ||
         (c >= 0x01C4 && c <= 0x01CC) || (c >= 0x01F1 && c <= 0x01F3);
}

}  // namespace

std::size_t ligature_letters(char32_t c, char32_t (&letters)[3]) {
  if (!is_ligature(c)) return 0;
  // The compatibility form is the ligature's letters; Unicode's data, not a table of ours.
  static const icu::Normalizer2* nfkc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  // Without ICU's data a ligature counts as none, and the text keeps it.
  if (nfkc == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // NFKC composes again after taking apart, so U+01C4 gives two letters, D and Ž, with no caron of
  // its own.
  const icu::UnicodeString decomposition = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
  if (U_FAILURE(status)) return 0;
  std::size_t count = 0;
  for (int32_t i = 0; i < decomposition.length() && count < 3;) {
    const UChar32 letter = decomposition.char32At(i);
    letters[count++] = static_cast<char32_t>(letter);
    i += U16_LENGTH(letter);
  }
  return count;
}

std::string spell_out_ligatures(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // Every ligature's UTF-8 begins with a byte at or above 0xC4.
    if (static_cast<unsigned char>(text[i]) < 0xC4) {
      ++i;
      continue;
    }
    const char32_t c = next_code_point(text, i);
    char32_t letters[3];
    const std::size_t count = ligature_letters(c, letters);
    if (count == 0) continue;
    // In "aﬁb" `at` is 1 and `i` is 4: "a" is copied, "fi" follows, and "b" waits for the next
    // copy.
    out.append(text.substr(copied, at - copied));
    for (std::size_t k = 0; k < count; ++k) append_utf8(out, letters[k]);
    copied = i;
  }
  // Even a ligature at the very start moves `copied` past zero, so zero means none was found.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace tw::services::import
