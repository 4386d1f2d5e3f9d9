/*
 * Gives a fuzz binary two ways to run: passing one input to a reader, or writing a starting corpus
 * and dictionary and then exiting. run_selected strips the first byte and dispatches on it, and
 * seed_mode writes files in that same layout. The order of the reader list is therefore part of
 * the corpus format: moving a reader sends stored inputs to a different one. Failures end the
 * process, with an abort for a failed check and exit code 1 for a setup error.
 */
#include "support/fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tw::fuzz {
namespace {

// Tokens of JSON text and the number and escape forms the readers treat apart.
constexpr std::string_view json_tokens[] = {
    "{", "}", "[", "]", ":", ",", "\"", "\"\"", "{}", "[]", "true", "false", "null", "\\\"", "\\\\",
    "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000", "\\u00e9", "\\ud83d\\ude00", "\\ud800", "\\udc00",
    "0", "-0", "1", "-1", "0.5", "1e2", "1E-2", "-1.5e+300", "1e309", "4.9e-324", "3.4028235e38",
    "255", "256", "65535", "65536", "4294967295", "4294967296", "9223372036854775807",
    "-9223372036854775808", "-9223372036854775809", "18446744073709551615", "18446744073709551616",
    "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\xc0\x80", "\xff", "\r\n", "\t",
};

// Works byte by byte, so a UTF-8 character becomes several escapes: the two bytes C3 A9 come out
// as \xC3\xA9, and the two characters \n come out as \\n.
std::string dictionary_line(std::string_view word) {
  std::string line = "\"";
  for (const unsigned char c : word) {
    if (c == '"' || c == '\\') {
      line += '\\';
      line += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Backslash, x, two digits and the terminating null fill the five bytes exactly. The loop
      // variable is unsigned, so a byte of 0x80 or more cannot be sign-extended into more digits.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      line += hex;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += "\"\n";
  return line;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

void Words::add_text(std::string_view text) {
  if (text.empty()) return;
  words_.emplace(text);
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  words_.insert(std::move(quoted));
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "==ERROR: fuzz check failed: %s\n", what);
  std::abort();
}

void run_selected(std::span<const Reader> readers, const std::uint8_t* data, std::size_t size) {
  // Guards both the read of data[0] and the modulo by zero below. An input of one byte still
  // passes and gives the reader an empty text.
  if (size == 0 || readers.empty()) return;
  // With 3 readers, a first byte of 7 picks index 1.
  const Reader& reader = readers[data[0] % readers.size()];
  reader.fuzz(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
}

void seed_mode(std::span<const Reader> readers) {
  const char* folder = std::getenv("TW_FUZZ_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  const std::filesystem::path dir(folder);
  std::filesystem::create_directories(dir);
  Words words;
  for (const std::string_view token : json_tokens) words.add(token);
  std::size_t written = 0;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    const Reader& reader = readers[i];
    words.add_text(reader.name);
    if (reader.words) reader.words(words);
    const auto seeds = reader.seeds ? reader.seeds() : std::vector<std::string>{};
    for (std::size_t n = 0; n < seeds.size(); ++n) {
      // A refused seed stops the run before its file is written, though seeds accepted earlier
      // stay on disk.
      if (reader.accepts && !reader.accepts(seeds[n])) {
        std::fprintf(stderr, "seed %zu of %.*s does not read:\n%s\n", n, static_cast<int>(reader.name.size()),
                     reader.name.data(), seeds[n].c_str());
        std::exit(1);
      }
      // The index is stored as one byte and i is below the reader count, so the modulo in
      // run_selected gives i back. This holds for at most 256 readers.
      std::string bytes(1, static_cast<char>(i));
      bytes += seeds[n];
      write_file(dir / ("seed-" + std::to_string(i) + "-" + std::to_string(n)), bytes);
      ++written;
    }
  }
  if (const char* dict = std::getenv("TW_FUZZ_DICT"); dict != nullptr && *dict != '\0') {
    std::string text;
    for (const std::string& w : words.all()) {
      // The limit is on the raw word; escaping can make its line up to four times as long.
      if (w.size() <= 64) text += dictionary_line(w);
    }
    write_file(dict, text);
  }
  std::fprintf(stderr, "%zu readers, %zu seeds, %zu dictionary words\n", readers.size(), written,
               words.all().size());
  std::exit(0);
}

const std::string& scratch_folder() {
  // The static initializer runs on the first call only, so later calls return the same folder.
  // mkdtemp replaces the X characters in place, which is why the pattern is a writable string and
  // is itself the result.
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tw-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return pattern;
  }();
  return folder;
}

}  // namespace tw::fuzz
