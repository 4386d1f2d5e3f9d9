// libFuzzer target over the configuration and capability documents as the window reads them at
// start (each fuzzed beside the other's committed text), and the version and development-URL
// texts inside them. Readers: one entry each below.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "shell/app_context.hpp"
#include "support/fuzz_support.hpp"

namespace {

namespace shell = tw::shell;
using tw::fuzz::check;
using tw::fuzz::Reader;
using tw::fuzz::Words;

// Returns the file's exact bytes; binary mode keeps line ends unchanged on every platform.
// TW_SOURCE_DIR must be a string literal set by the build, since it is joined into the path at run
// time.
std::string committed(const char* name) {
  const std::string path = std::string(TW_SOURCE_DIR) + "/config/" + name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A failed open leaves the stream in a failed state, which is tested here after the copy. An
  // empty file passes and gives empty text. Going on without the document would leave the other
  // one fuzzed beside nothing useful, so the process stops.
  if (!in) {
    std::fprintf(stderr, "fuzz_config: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return text.str();
}

// Read on the first call and kept for the process, so each later input reuses the text without
// touching the disk, and views of it stay valid.
const std::string& configuration_text() {
  static const std::string text = committed("tellwick.conf.json");
  return text;
}
const std::string& capability_text() {
  static const std::string text = committed("capability-main.json");
  return text;
}

// The start page of the committed configuration, as the one embedded file.
constexpr shell::EmbeddedFile files[] = {{"/index.html", "", 0}};

// Accepts two outcomes: a context that holds one window, or a std::runtime_error with a message.
// An exception of another type is not caught and ends the run as a finding.
void build(std::string_view config, std::string_view capability) {
  try {
    const shell::AppContext context = shell::build_app_context(config, capability, "", files);
    check(context.config.windows.size() == 1, "a context without exactly one window");
    (void)context.permissions.allows("main", shell::Origin::local, "plugin:dialog|open");
  } catch (const std::runtime_error& e) {
    check(*e.what() != '\0', "a start-up refusal without a message");
  }
}

void configuration(std::string_view input) { build(input, capability_text()); }
void capability(std::string_view input) { build(configuration_text(), input); }

// Refused input ends the check. Accepted text such as 1.2.3-rc.1+build.5 is split into its parts,
// joined again and reread, and both values must be equal.
void semantic_version(std::string_view input) {
  const auto v = shell::parse_semantic_version(input);
  if (!v) return;
  std::string text = std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
  // The pre-release goes before the build part, because after a plus sign a hyphen belongs to the
  // build text.
  if (!v->pre_release.empty()) text += "-" + v->pre_release;
  if (!v->build.empty()) text += "+" + v->build;
  const auto again = shell::parse_semantic_version(text);
  check(again.has_value() && *again == *v, "a version read does not read back from its text");
}

void dev_url(std::string_view input) {
  const auto url = shell::parse_dev_url(input);
  if (url) check(url->port != 0 && !url->host.empty(), "a development URL without host or port");
}

// Every key and string of a committed document.
void document_words(const std::string& text, Words& words) {
  const auto v = tw::json::parse_text(text);
  if (!v) return;
  // An explicit stack replaces recursion, so nesting depth does not use up the call stack. The
  // pointers stay valid because v outlives the loop and is not changed.
  std::vector<const nlohmann::json*> todo{&*v};
  while (!todo.empty()) {
    const nlohmann::json* n = todo.back();
    todo.pop_back();
    // Numbers, booleans and nulls match no branch and add no word.
    if (n->is_string()) words.add_text(n->get_ref<const std::string&>());
    if (n->is_object()) {
      for (auto it = n->begin(); it != n->end(); ++it) {
        words.add_text(it.key());
        todo.push_back(&it.value());
      }
    } else if (n->is_array()) {
      for (const auto& e : *n) todo.push_back(&e);
    }
  }
}

const Reader readers[] = {
    Reader{"configuration document", &configuration, [] { return std::vector<std::string>{configuration_text()}; },
           [](Words& w) { document_words(configuration_text(), w); }},
    Reader{"capability document", &capability, [] { return std::vector<std::string>{capability_text()}; },
           [](Words& w) { document_words(capability_text(), w); }},
    Reader{"semantic version", &semantic_version,
           [] { return std::vector<std::string>{"0.1.10", "1.2.3-rc.1+build.5", "01.2.3"}; }, nullptr},
    Reader{"development URL", &dev_url,
           [] { return std::vector<std::string>{"http://localhost:1427/", "https://[::1]:8443/app", "http://h"}; },
           nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tw::fuzz::seed_mode(readers);
  return 0;
}

// libFuzzer expects 0 here for an input it may keep in its corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tw::fuzz::run_selected(readers, data, size);
  return 0;
}
