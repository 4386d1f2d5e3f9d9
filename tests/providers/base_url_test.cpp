// The Ollama base-URL rule, and how far the parser under it follows the URL Standard.
#include <gtest/gtest.h>

#include "services/providers/base_url.hpp"

namespace tw::services::providers {
namespace {

// The sentences are written out here instead of being read from the validator, so a change of
// wording there fails the exact comparison in the refusal test. Users read these texts, which
// makes the wording part of the contract.
constexpr const char* kBlank = "Configure the local Ollama base URL before using the provider.";
constexpr const char* kInvalid = "The Ollama base URL is not a valid HTTP URL.";
constexpr const char* kScheme = "The Ollama base URL must use http or https.";
constexpr const char* kCredentials = "Do not embed credentials in the Ollama base URL.";
constexpr const char* kLocal = "Tellwick only connects to an Ollama server on this computer. Use localhost, 127.0.0.1, or ::1.";
constexpr const char* kQuery = "The Ollama base URL cannot contain a query string or fragment.";
constexpr const char* kPath = "The Ollama base URL must point to the server root, not an API subpath.";
// Expected wherever the mark sits, even before the scheme or after the port. U+FEFF and U+2060 are
// not white space to Unicode, so trimming must not swallow them the way it swallows U+00A0 and
// U+3000.
constexpr const char* kInvisible =
    "The Ollama base URL contains an invisible character (a zero-width space, a direction mark, a soft hyphen or the "
    "like). Type the address again without it.";

// One row serves both tables, and exactly one of `stored` and `message` is set. The accepting loop
// compares with `stored` and the refusing loop with `message`. A row in the wrong table would
// compare a `std::string` with a null pointer, which is undefined.
struct Case {
  const char* input;
  const char* stored;   // the accepted value, or nullptr
  const char* message;  // the refusal, or nullptr
  const char* why;
};

// The stored value is the parsed address written out again, not the text as typed. Every spelling
// of the same server therefore ends up as one string, without a trailing slash.
TEST(OllamaBaseUrl, AcceptsLoopbackRootsAndStoresTheCheckedSerialisation) {
  // The IPv4 rows all come to the same 32 bits: 0x7f and 0177 are both 127, and 2130706433 is 127
  // * 16777216 + 1. The port rows depend on the scheme: 80 disappears after http but stays after
  // https, where the default is 443.
  const Case cases[] = {
      {"  http://localhost:11434//  ", "http://localhost:11434", nullptr, "spaces and slashes go"},
      {"\u00a0http://127.0.0.1:11434\u3000", "http://127.0.0.1:11434", nullptr, "Unicode white space is trimmed"},
      {"HTTP://LOCALHOST:11434", "http://localhost:11434", nullptr, "scheme and host in their parsed case"},
      {"http://[::1]:11434", "http://[::1]:11434", nullptr, "IPv6 loopback in brackets"},
      {"http://[0:0:0:0:0:0:0:1]:11434/", "http://[::1]:11434", nullptr, "IPv6 compressed"},
      {"http://localhost", "http://localhost", nullptr, "no port"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443", nullptr, "https"},
      {"http://localhost:80", "http://localhost", nullptr, "the scheme's default port is left out"},
      {"https://localhost:80", "https://localhost:80", nullptr, "another scheme's default is a port"},
      {"http://localhost/.", "http://localhost", nullptr, "dot segments resolve to the root"},
      {"http://localhost/api/..", "http://localhost", nullptr, "and so does a parent segment"},
      {"http://:@localhost:11434", "http://localhost:11434", nullptr, "empty user and password are no credentials"},
      // IPv4 shorthand: the standard reads all of these as 127.0.0.1.
      {"http://127.1:11434", "http://127.0.0.1:11434", nullptr, "two-part IPv4"},
      {"http://0x7f.0.0.1", "http://127.0.0.1", nullptr, "hexadecimal part"},
      {"http://0177.0.0.1", "http://127.0.0.1", nullptr, "octal part"},
      {"http://2130706433", "http://127.0.0.1", nullptr, "one 32-bit number"},
      {"http://127.0.0.1.", "http://127.0.0.1", nullptr, "one trailing dot"},
      // Percent-encoded and full-width hosts are decoded and mapped before comparing, and stored
      // as the host that was compared.
      {"http://%6c%6fcalhost:11434", "http://localhost:11434", nullptr, "percent-encoded name"},
      {"http://%31%32%37.0.0.1", "http://127.0.0.1", nullptr, "percent-encoded digits"},
      {"http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54", "http://localhost", nullptr,
       "full-width letters map to localhost"},
      {"http:localhost:11434", "http://localhost:11434", nullptr, "special schemes need no slashes"},
      {"http://LocalHost:11434", "http://localhost:11434", nullptr, "host case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " (" + c.why + ")");
    auto r = validate_ollama_base_url(c.input);
    // Has to come before `*r`, since reading the value of a refused result is undefined. It also
    // ends the whole test, so the rows after the first refused one are not run.
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*r, c.stored);
  }
}

TEST(OllamaBaseUrl, RefusesWithTheFirstRuleThatFails) {
  const Case cases[] = {
      {"/", nullptr, kBlank, "a single slash"},
      {"   ", nullptr, kBlank, "spaces only"},
      {"", nullptr, kBlank, "empty"},
      {"localhost", nullptr, kInvalid, "no scheme at all"},
      {"http://", nullptr, kInvalid, "no host"},
      {"http://local host", nullptr, kInvalid, "space in the host"},
      {"http://localhost:99999", nullptr, kInvalid, "port out of range"},
      {"http://localhost:11a", nullptr, kInvalid, "port not a number"},
      {"http://[::1", nullptr, kInvalid, "unclosed bracket"},
      {"http://256.0.0.1", nullptr, kInvalid, "IPv4 part above 255"},
      {"http://0x100000000", nullptr, kInvalid, "IPv4 number above 32 bits"},
      {"http://1.2.3.4.5", nullptr, kInvalid, "five IPv4 parts"},
      {"http://%zz", nullptr, kInvalid, "percent that decodes to nothing valid"},
      {"http://user@", nullptr, kInvalid, "credentials without a host"},
      {"localhost:11434", nullptr, kScheme, "parses with the scheme localhost"},
      {"ftp://127.0.0.1", nullptr, kScheme, "ftp"},
      {"file:///tmp", nullptr, kScheme, "file"},
      {"http://user@localhost:11434", nullptr, kCredentials, "user name"},
      {"http://:secret@localhost", nullptr, kCredentials, "password without user name"},
      {"http://user@example.com", nullptr, kCredentials, "credentials checked before the host"},
      {"http://127.0.0.2:11434", nullptr, kLocal, "other loopback address"},
      {"http://0.0.0.0:11434", nullptr, kLocal, "any address"},
      {"http://192.168.1.10:11434", nullptr, kLocal, "local network"},
      {"http://localhost.:11434", nullptr, kLocal, "trailing dot on the name"},
      {"http://[::ffff:127.0.0.1]", nullptr, kLocal, "IPv4-mapped IPv6 is another address"},
      {"http://example.com", nullptr, kLocal, "a name"},
      {"http://127.0.0.1@example.com", nullptr, kCredentials, "the host is after the at sign"},
      {"http://localhost:11434?", nullptr, kQuery, "bare question mark"},
      {"http://localhost:11434#x", nullptr, kQuery, "fragment"},
      {"http://localhost:11434/#", nullptr, kQuery, "bare hash after the root"},
      {"http://localhost:11434/api", nullptr, kPath, "API sub-path"},
      {"http://localhost:11434/api/", nullptr, kPath, "API sub-path with a slash"},
      {"http://localhost//x", nullptr, kPath, "empty segment"},
      {"http://localhost\\api", nullptr, kPath, "backslash is a slash in http"},
      // The host's mapping would drop these without a word: the stored text would not be the
      // address that was checked.
      {"http://local\u200bhost:11434", nullptr, kInvisible, "zero-width space in the host"},
      {"http://local\u00adhost:11434", nullptr, kInvisible, "soft hyphen"},
      {"http://\u202elocalhost:11434", nullptr, kInvisible, "bidi override"},
      {"http://localhost\u200d:11434", nullptr, kInvisible, "zero-width joiner"},
      {"\ufeffhttp://localhost:11434", nullptr, kInvisible, "byte order mark before the scheme"},
      {"http://localhost:11434\u2060", nullptr, kInvisible, "word joiner at the end"},
      {"http://local\ufe0fhost", nullptr, kInvisible, "variation selector"},
      {"http://local\u034fhost", nullptr, kInvisible, "combining grapheme joiner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " (" + c.why + ")");
    auto r = validate_ollama_base_url(c.input);
    ASSERT_FALSE(r.has_value()) << *r;
    // Kind and code are the same for every refusal, so a caller can treat them all as "not
    // configured". Only the text tells the rules apart.
    EXPECT_EQ(r.error().kind(), ErrorKind::ProviderOperation);
    EXPECT_EQ(r.error().provider_code(), "not_configured");
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(OllamaBaseUrl, EndpointPinsTheApprovedLoopbackAddress) {
  struct Pin {
    const char* input;
    const char* host;
    std::uint16_t port;
  };
  for (const Pin& p : {Pin{"http://127.1:8080", "127.0.0.1", 8080}, Pin{"https://[::1]", "[::1]", 443},
                       Pin{"http://LOCALHOST", "localhost", 80}, Pin{"http://%6c%6fcalhost:1", "localhost", 1}}) {
    SCOPED_TRACE(p.input);
    auto e = check_local_endpoint(p.input);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->pin_host, p.host);
    EXPECT_EQ(e->port, p.port);
  }
}

TEST(LoopbackOverride, OnlyHttpOnLoopbackIsTaken) {
  EXPECT_TRUE(is_loopback_http_url("http://127.0.0.1:8080/v1"));
  EXPECT_TRUE(is_loopback_http_url("https://localhost/v1beta/openai"));
  EXPECT_TRUE(is_loopback_http_url("http://[::1]:1/v1"));
  EXPECT_TRUE(is_loopback_http_url("http://127.8.9.10/v1"));
  EXPECT_FALSE(is_loopback_http_url("https://api.example.com/v1"));
  EXPECT_FALSE(is_loopback_http_url("ftp://127.0.0.1/v1"));
  EXPECT_FALSE(is_loopback_http_url("http://10.0.0.1/v1"));
  // Credentials are refused here too, even though the host itself is loopback and would pass
  // without them.
  EXPECT_FALSE(is_loopback_http_url("http://u:p@127.0.0.1/v1"));
}

}  // namespace
}  // namespace tw::services::providers
