/*
 * Parses a URL by hand into scheme, host, port and path, and on top of that decides whether an
 * address names a server on this computer. parse_url splits the text, parse_host brings the host
 * to one canonical spelling (lower-case ASCII name, dotted IPv4 or bracketed IPv6), and the two
 * loopback checks then compare that spelling with fixed strings. The comparisons hold only because
 * every spelling of an address has been folded first, so a new host form belongs in parse_host. A
 * failed parse is an empty optional; the user-facing check turns it into a not_configured error.
 */
#include "services/providers/base_url.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include <unicode/uidna.h>

#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "core/white_space.hpp"
#include "services/providers/provider_error.hpp"
#include "services/vault/vault_service.hpp"

namespace tw::services::providers {
namespace {

// These tests compare ASCII ranges, so the locale plays no part and bytes of 0x80 and above,
// negative in a signed char, simply fail.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller tests is_hex first: any other byte falls through to the upper-case branch and gives a
// meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

// For these schemes parse_url takes a backslash as a slash, demands a host, maps it as a domain
// and resolves dot segments; "file" leaves the parser before any of that.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default: return false;
  }
}
// The percent sign is refused because the host has been decoded once by now: "%2541" decodes to
// "%41", and a second decoding elsewhere would read another host.
bool forbidden_domain_byte(unsigned char c) { return forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F; }

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text; a cut-off or malformed escape such as "%4" or "%zz" is
    // copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// One IPv4 part: decimal, 0x-hex or 0-octal. nullopt when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The length test keeps a lone "0" decimal, while "010" is octal and gives 8.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Empty here means that the part was "0x" alone, which counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = -1;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    // A digit outside the radix, as in "08", refuses the whole host: parse_host does not fall back
    // to reading it as a name.
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The cap lies above the largest limit parse_ipv4 applies, 2^32, and sixteen times it plus 15
    // still fits in 64 bits, so a long run of digits cannot wrap round to a small value.
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // saturate: only "too big" matters
  }
  return value;
}

// Looks at the last label alone, passing over one trailing dot: "1.2.3.4.", "a.7" and "a.0x1f" all
// count. A host that counts must then parse as IPv4 or be refused.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), is_hex);
}

// Takes one to four numbers, the last of which fills all the bytes the others leave, and writes
// the address back as four decimals.
std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // One trailing dot is allowed and must go before the count below, since "1.2.3.4." splits into
  // five parts.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // With n numbers the last one has 5 - n bytes. For "127.1" the limit is 2^24, 1 passes, and 127
  // shifted by 24 bits plus 1 gives 127.0.0.1. The earlier check for at most four parts keeps this
  // shift at 8 or more.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(ipv4 >> 24 & 0xFF),
                static_cast<unsigned>(ipv4 >> 16 & 0xFF), static_cast<unsigned>(ipv4 >> 8 & 0xFF),
                static_cast<unsigned>(ipv4 & 0xFF));
  return std::string(text);
}

// The IPv6 parser of the URL Standard, serialised with the longest zero run compressed.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // The index of the piece that follows "::", and at the same time the mark that a "::" has been
  // seen, since a second one is refused.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Gives -1 past the end, which no byte can equal as bytes are read unsigned, so the code below
  // can look ahead without bounds checks.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // Stepping over a piece leaves it zero, so "::" stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal are the first decimal number of an embedded IPv4
      // address: go back and read them again as decimal.
      p -= length;
      // The embedded address takes two pieces, so it can begin at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          // A number that begins with 0 may have no further digit: "0" passes and "01" is refused,
          // unlike in parse_ipv4, where it is octal.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused. In "1::" this sees the second colon, which the top
      // of the loop then takes as the compression.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, last one first, and the zeros there into the
    // gap. For "::1" compress is 1 and piece is 2, so one swap exchanges pieces 1 and 7 and the 1
    // ends up last.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Longest run of two or more zero pieces, first one on a tie.
  std::optional<std::size_t> run_start;
  // Starting at 1 means that a single zero piece is never compressed, and the strict comparison
  // below keeps the first of two equal runs.
  std::size_t run_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_len) {
      run_start = i;
      run_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (run_start && *run_start == i) {
      // After an earlier piece its own colon is already written, so one more completes the "::";
      // at the very start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(address[i]));
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Domain to ASCII as the URL Standard asks of UTS #46 (no hyphen or length checks).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Pure ASCII names without an "xn--" label skip ICU altogether and are just lower-cased.
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool needs_idna = !ascii;
  if (ascii) {
    // Only labels in the "xn--" form need the mapping's checks; others just lower-case.
    const auto low = lowered(domain);
    needs_idna = low.starts_with("xn--") || low.find(".xn--") != std::string::npos;
    if (!needs_idna) return low;
  }
  UErrorCode err = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err);
  if (U_FAILURE(err) || idna == nullptr) return std::nullopt;
  // If the result does not fit, ICU reports an overflow error and the host is refused, not cut
  // short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &err);
  // Closed before the error is looked at, so that every return below has already released it.
  uidna_close(idna);
  if (U_FAILURE(err)) return std::nullopt;
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Faults in the name itself are reported in info.errors and not in err, so both must be checked.
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  // The mapping can remove every character, as with a name made up of soft hyphens; that leaves no
  // host.
  if (out.empty()) return std::nullopt;
  return out;
}

// Brackets mean IPv6 under any scheme. Otherwise a special scheme's host is decoded, mapped,
// checked for forbidden bytes and then tried as IPv4, in that order: decoding and mapping can both
// produce digits, dots or forbidden bytes, which the later steps must see.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (unsigned char c : input)
      if (forbidden_host_byte(c)) return std::nullopt;
    return std::string(input);  // opaque host, kept percent-encoded
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  for (unsigned char c : *ascii)
    if (forbidden_domain_byte(c)) return std::nullopt;
  // From here there is no way back to a name: "a.1" ends in a number, fails as IPv4 and is
  // refused.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool single_dot(std::string_view s) {
  return s == "." || lowered(s) == "%2e";
}
// Dots count in their percent-encoded form too, in either case, so "%2E." climbs a level just as
// ".." does.
bool double_dot(std::string_view s) {
  const auto l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string_view trim_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

AppError not_configured(std::string_view message) { return provider_error("not_configured", message); }

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and tabs and new lines anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string text;
  text.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

  ParsedUrl url;
  std::size_t i = 0;
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  if (i == text.size() || text[i] != ':') return std::nullopt;
  url.scheme = lowered(std::string_view(text).substr(0, i));
  std::string_view rest = std::string_view(text).substr(i + 1);
  const bool special = is_special(url.scheme);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (url.scheme == "file") {
    // Never a candidate for the rule; what matters is only that it parses.
    url.path = "/";
    url.has_query = rest.find('?') != std::string_view::npos;
    url.has_fragment = rest.find('#') != std::string_view::npos;
    return url;
  }

  bool has_authority = false;
  // Any number of slashes will do, even none, so "http:localhost" has the host localhost.
  if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  std::string_view path_part = rest;
  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    path_part = rest.substr(end);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const auto userinfo = authority.substr(0, at);
      const auto colon = userinfo.find(':');
      const auto user = userinfo.substr(0, colon);
      const auto password = colon == std::string_view::npos ? std::string_view{} : userinfo.substr(colon + 1);
      // An "@" with nothing before it, or only a colon, does not count as credentials.
      url.has_credentials = !user.empty() || !password.empty();
      authority = authority.substr(at + 1);
      if (authority.empty()) return std::nullopt;
    }
    // The port starts at the first colon outside brackets.
    std::size_t colon = std::string_view::npos;
    // The colons inside an IPv6 address must not be taken for the start of the port.
    bool in_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[') in_brackets = true;
      else if (authority[k] == ']') in_brackets = false;
      else if (authority[k] == ':' && !in_brackets) {
        colon = k;
        break;
      }
    }
    const auto host_text = authority.substr(0, colon);
    if (host_text.empty()) {
      if (special || colon != std::string_view::npos || at != std::string_view::npos) return std::nullopt;
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::nullopt;
      url.host = std::move(*host);
    }
    if (colon != std::string_view::npos) {
      const auto port_text = authority.substr(colon + 1);
      if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::nullopt;
      // A colon without digits after it means no port was given.
      if (!port_text.empty()) {
        std::uint32_t port = 0;
        for (char c : port_text) {
          port = port * 10 + static_cast<std::uint32_t>(c - '0');
          // Checked after each digit, so the sum stays below 655,360 and cannot overflow however
          // many digits follow.
          if (port > 65535) return std::nullopt;
        }
        if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
      }
    }
  }

  const auto q = path_part.find('?');
  const auto h = path_part.find('#');
  url.has_fragment = h != std::string_view::npos;
  // A "?" after the first "#" is part of the fragment and makes no query.
  url.has_query = q != std::string_view::npos && (h == std::string_view::npos || q < h);
  // npos is the largest value, so the minimum is the first mark present, or the whole text when
  // there is neither.
  path_part = path_part.substr(0, std::min(q, h));

  if (!special) {
    url.path = std::string(path_part);
    return url;
  }
  std::vector<std::string_view> segments;
  if (!path_part.empty()) {
    std::size_t start = 1;  // path_part starts with a slash
    for (std::size_t k = 1; k <= path_part.size(); ++k) {
      if (k == path_part.size() || is_slash(path_part[k])) {
        const auto seg = path_part.substr(start, k - start);
        const bool last = k == path_part.size();
        // A dot segment at the end leaves an empty segment, which keeps the closing slash:
        // "/a/b/.." gives "/a/", while "/a/../b" gives "/b". Climbing above the root does nothing.
        if (double_dot(seg)) {
          if (!segments.empty()) segments.pop_back();
          if (last) segments.push_back({});
        } else if (single_dot(seg)) {
          if (last) segments.push_back({});
        } else {
          segments.push_back(seg);
        }
        start = k + 1;
      }
    }
  }
  if (segments.empty()) {
    url.path = "/";
  } else {
    for (auto s : segments) {
      url.path += '/';
      url.path += s;
    }
  }
  return url;
}

// An absent port means the scheme's default. check_local_endpoint has let through just http and
// https by the time it asks, so 80 stands for http.
std::uint16_t effective_port(const ParsedUrl& url) {
  if (url.port) return *url.port;
  return url.scheme == "https" ? 443 : 80;
}

// Accepts the root address of a server on this computer and returns it rebuilt from the parsed
// parts. The checks on the raw text must come before parse_url, which would remove some of the
// characters they look for.
std::expected<LocalEndpoint, AppError> check_local_endpoint(std::string_view text) {
  const auto trimmed = trim_slashes(trim_white_space(text));
  if (trimmed.empty()) return std::unexpected(not_configured("Configure the local Ollama base URL before using the provider."));
  // The parser drops a tab or line break inside a URL without a word; the text that would be
  // stored is then not the address that was checked.
  // C1 controls (U+0080 to U+009F, a paste's next-line mark among them) as much as C0 ones.
  for (std::size_t i = 0; i < trimmed.size();) {
    const char32_t c = next_code_point(trimmed, i);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
      return std::unexpected(not_configured(
          "The Ollama base URL contains a tab, a line break or another control character. Enter the address on one "
          "line without them."));
  }
  // The host's mapping drops such characters without a word, so the text would again not be the
  // address that was checked.
  for (std::size_t i = 0; i < trimmed.size();)
    if (is_invisible(next_code_point(trimmed, i)))
      return std::unexpected(not_configured(
          "The Ollama base URL contains an invisible character (a zero-width space, a direction mark, a soft "
          "hyphen or the like). Type the address again without it."));
  const auto url = parse_url(trimmed);
  if (!url) return std::unexpected(not_configured("The Ollama base URL is not a valid HTTP URL."));
  if (url->scheme != "http" && url->scheme != "https")
    return std::unexpected(not_configured("The Ollama base URL must use http or https."));
  if (url->has_credentials) return std::unexpected(not_configured("Do not embed credentials in the Ollama base URL."));
  std::string pin;
  if (url->host == "localhost") pin = "localhost";
  else if (url->host == "127.0.0.1") pin = "127.0.0.1";
  else if (url->host == "[::1]" || url->host == "::1") pin = "[::1]";
  else
    return std::unexpected(not_configured(
        "Tellwick only connects to an Ollama server on this computer. Use localhost, 127.0.0.1, or ::1."));
  // Seen on the text itself: a bare "?" or "#" counts.
  if (url->has_query || url->has_fragment)
    return std::unexpected(not_configured("The Ollama base URL cannot contain a query string or fragment."));
  if (url->path != "/" && !url->path.empty())
    return std::unexpected(not_configured("The Ollama base URL must point to the server root, not an API subpath."));
  // The address as checked, not as written: what is stored and sent is what the rule saw.
  std::string base = url->scheme + "://" + url->host;
  if (url->port) base += ":" + std::to_string(*url->port);
  return LocalEndpoint{std::move(base), std::move(pin), effective_port(*url)};
}

std::expected<std::string, AppError> validate_ollama_base_url(std::string_view text) {
  auto endpoint = TW_TRY(check_local_endpoint(text));
  return std::move(endpoint.base);
}

// A wider test than check_local_endpoint: it takes the whole 127.x.x.x range and does not look at
// path, query or fragment. Credentials still make it false, and so does text that does not parse.
bool is_loopback_http_url(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->has_credentials) return false;
  if (url->host == "localhost" || url->host == "[::1]") return true;
  // The prefix alone would also accept a name such as "127.example.com"; three dots and nothing
  // but digits between them leave just IPv4 addresses.
  return url->host.starts_with("127.") && std::count(url->host.begin(), url->host.end(), '.') == 3 &&
         std::all_of(url->host.begin(), url->host.end(), [](char c) { return is_digit(c) || c == '.'; });
}

}  // namespace tw::services::providers
