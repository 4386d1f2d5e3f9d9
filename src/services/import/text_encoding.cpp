#include "services/import/text_encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/unicode_text.hpp"
#include "io_utils/path_text.hpp"

namespace tw::services::import {

namespace {

struct DetectorCloser {
  void operator()(UCharsetDetector* d) const noexcept { ucsdet_close(d); }
};
struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};

// What the detector sees is bounded; the decoding below checks the whole file.
constexpr std::size_t detection_sample = 64 * 1024;

bool is_wide(std::string_view name) {
  return name == "UTF-16LE" || name == "UTF-16BE" || name == "UTF-32LE" || name == "UTF-32BE";
}

// Any two bytes are some UTF-16 character: the detector names the wide encodings at a low
// confidence for every text, and means them only above this.
constexpr int32_t sure_of_wide = 50;

// Strictly: a byte sequence that is no character of `charset` fails the whole decoding.
std::optional<std::string> decode(std::string_view bytes, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset, &status));
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status) || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<int32_t>(bytes.size());
  std::vector<UChar> units(bytes.size() / 2 + 2);
  int32_t count = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::u16string_view text(units.data(), static_cast<std::size_t>(count));
  if (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);
  int32_t needed = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

struct Guess {
  std::string name;
  int32_t confidence = 0;
};

std::vector<Guess> detect(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return {};
  const std::string_view sample = bytes.substr(0, detection_sample);
  ucsdet_setText(detector.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
  int32_t found = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
  std::vector<Guess> out;
  if (U_FAILURE(status)) return out;
  for (int32_t i = 0; i < found; ++i) {
    UErrorCode s = U_ZERO_ERROR;
    const char* name = ucsdet_getName(matches[i], &s);
    const int32_t confidence = ucsdet_getConfidence(matches[i], &s);
    if (U_SUCCESS(s) && name != nullptr) out.push_back({name, confidence});
  }
  return out;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Characters no text holds: controls other than the white-space ones, unassigned and private
// code points, noncharacters. Text in the wrong byte order is mostly these.
std::size_t unlikely_characters(std::string_view utf8, std::size_t& ascii, bool& spaced) {
  std::size_t unlikely = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, utf8.size(), c);
    if (c < 0x80) ++ascii;
    spaced = spaced || c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    const int8_t type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || U_IS_UNICODE_NONCHAR(c))
      ++unlikely;
  }
  return unlikely;
}

// UTF-16 without a byte-order mark, in the order whose text reads: the bytes are of even length
// and hold a zero byte (a space or a line end in UTF-16 has one; no 8-bit text does), decode
// strictly (no unpaired surrogate) into a text that holds no NUL, a space or a line end, and
// few characters no text holds. Of both orders, the one with fewer of those, then the one with
// more ASCII.
std::optional<std::string> unmarked_utf16(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || !holds_nul(bytes)) return std::nullopt;
  std::optional<std::string> best;
  std::size_t best_unlikely = 0, best_ascii = 0;
  for (const char* order : {"UTF-16LE", "UTF-16BE"}) {
    auto decoded = decode(bytes, order);
    if (!decoded || holds_nul(*decoded)) continue;
    std::size_t ascii = 0;
    bool spaced = false;
    const std::size_t unlikely = unlikely_characters(*decoded, ascii, spaced);
    if (!spaced || unlikely * 100 > count_scalars(*decoded)) continue;
    if (!best || unlikely < best_unlikely || (unlikely == best_unlikely && ascii > best_ascii)) {
      best = std::move(decoded);
      best_unlikely = unlikely;
      best_ascii = ascii;
    }
  }
  return best;
}

std::string save_as_utf8(std::string_view seems) {
  if (seems.empty())
    return std::string(not_utf8_detail) + " Tellwick could not tell which encoding it is in; save it as UTF-8 and import it again.";
  return std::string(not_utf8_detail) + " It seems to be in " + std::string(seems) +
         "; save it as UTF-8 and import it again.";
}

}  // namespace

std::expected<std::string, std::string> decode_plain_text(std::string bytes) {
  const bool nul = holds_nul(bytes);
  if (!nul && io::is_valid_utf8(bytes)) return bytes;

  // Before any guess: a wide text's bytes are no 8-bit text's, but the detector is unsure of
  // UTF-16 without a mark outside Latin text.
  if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF"))
    if (auto wide = unmarked_utf16(bytes)) return std::move(*wide);
  const std::vector<Guess> guesses = detect(bytes);
  // The detector tells UTF-16 and UTF-32 by their byte-order mark or their pattern of zero
  // bytes; they are decoded in full, and must then hold no NUL themselves.
  bool decoded_nul = false;
  for (const Guess& g : guesses) {
    if (!is_wide(g.name) || g.confidence < sure_of_wide) continue;
    auto decoded = decode(bytes, g.name.c_str());
    if (decoded && !holds_nul(*decoded)) return std::move(*decoded);
    decoded_nul = decoded_nul || decoded.has_value();
  }
  if (decoded_nul || (nul && io::is_valid_utf8(bytes))) return std::unexpected(std::string(nul_detail));
  // What the file seems to be in: the detector's likeliest guess, unless that is the UTF-8 it
  // failed to be.
  std::string seems;
  for (const Guess& g : guesses) {
    if (g.name == "UTF-8" || (is_wide(g.name) && g.confidence < sure_of_wide)) continue;
    seems = g.name;
    break;
  }
  return std::unexpected(save_as_utf8(seems));
}

}  // namespace tw::services::import
