// libFuzzer target over what the page sends: the IPC request body, then the arguments of the
// named command read through the command table's own argument readers (the in-memory value
// path) without serving it; the dialog options; the application URIs the view asks for.
// A command added to the table is covered by its row; a declared request record it reads needs
// its entry in fuzz/readers/request_records.cpp (checked at start). Other readers: one entry below.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "lib/command_table.hpp"
#include "readers/record_readers.hpp"
#include "shell/app_uri.hpp"
#include "shell/dialog_options.hpp"
#include "shell/ipc_message.hpp"
#include "support/fuzz_support.hpp"

namespace {

namespace json = tw::json;
namespace lib = tw::lib;
namespace shell = tw::shell;
using tw::fuzz::check;
using tw::fuzz::Reader;
using tw::fuzz::Words;

constexpr std::string_view dialog_command = "plugin:dialog|open";

void read_arguments(const lib::CommandEntry& entry, const nlohmann::json& args) {
  const std::optional<nlohmann::json> body = args;
  const auto refusal = entry.read_arguments(entry.name, body);
  if (refusal) check(refusal->starts_with("invalid args `"), "an argument refusal in another form");
  // A raw byte body: every command with an argument refuses it.
  const std::optional<nlohmann::json> raw;
  check(entry.read_arguments(entry.name, raw).has_value() == !entry.args.empty(),
        "a raw body read as arguments");
}

void dialog_options(const nlohmann::json& args) {
  const auto options = shell::read_dialog_options(args);
  if (!options) {
    check(options.error().starts_with("invalid dialog options: "), "a dialog refusal in another form");
    return;
  }
  // The page's extensions become the chooser's patterns.
  for (const shell::DialogFilter& f : options->filters)
    for (const std::string& e : f.extensions) check(!shell::extension_pattern(e).empty(), "an empty pattern");
}

void envelope(std::string_view input) {
  auto call = shell::read_ipc_body(input);
  if (!call) {
    check(call.error().starts_with("Tellwick could not read the IPC request: "), "an IPC refusal in another form");
    return;
  }
  check(call->args.is_object(), "IPC arguments that are not an object");
  if (shell::is_plugin_command(call->command)) {
    dialog_options(call->args);
    return;
  }
  if (const lib::CommandEntry* entry = lib::find_command(call->command)) read_arguments(*entry, call->args);
}

// The second byte picks the command; the rest is any value (the driver passes non-objects too).
void arguments(std::string_view input) {
  if (input.empty()) return;
  const auto table = lib::command_table();
  const lib::CommandEntry& entry = table[static_cast<unsigned char>(input[0]) % table.size()];
  const auto args = json::parse_bytes(input.substr(1));
  if (!args) return;
  read_arguments(entry, *args);
  // The shape check of a request whose record is not declared yet.
  const std::optional<nlohmann::json> body = *args;
  const auto unchecked = lib::read_unchecked_request_arg(lib::ArgContext{entry.name, &body}, "PendingRequest");
  if (unchecked) check(unchecked->is_object() || unchecked->is_array(), "a request of another shape");
}

void dialog(std::string_view input) {
  const auto v = json::parse_bytes(input);
  if (v) dialog_options(nlohmann::json{{"options", *v}});
}

void app_uri(std::string_view input) {
  const auto path = shell::app_request_path(input);
  if (path) {
    check(shell::is_app_uri(input), "a path from a URI of another origin");
    // An escape never decodes to NUL (a raw NUL cannot reach here from the view).
    check(path->find('\0') == std::string::npos || input.find('\0') != std::string_view::npos,
          "an escape decoded to NUL");
  }
}

// ---- seeds and words, from the table and the request records' own writers

const Reader* request_reader(std::string_view record) {
  for (const Reader& r : tw::fuzz::request_record_readers())
    if (r.name == record) return &r;
  return nullptr;
}

// Each checked request record of the table needs its reader: a row added without one stops here.
void check_request_readers() {
  for (const lib::CommandEntry& e : lib::command_table()) {
    for (const lib::ArgSpec& a : e.args) {
      if (a.kind == lib::ArgKind::request && a.checked && request_reader(a.record) == nullptr) {
        std::fprintf(stderr, "fuzz_ipc: %.*s of %.*s has no entry in fuzz/readers/request_records.cpp\n",
                     static_cast<int>(a.record.size()), a.record.data(), static_cast<int>(e.name.size()),
                     e.name.data());
        std::exit(1);
      }
    }
  }
}

nlohmann::json sample_argument(const lib::ArgSpec& a) {
  switch (a.kind) {
    case lib::ArgKind::text: return "/tmp/tw-fuzz-none/x";
    case lib::ArgKind::optional_u32:
    case lib::ArgKind::optional_u64: return 7;
    case lib::ArgKind::optional_flag: return true;
    case lib::ArgKind::enumeration:
    case lib::ArgKind::optional_enumeration: return a.variants.empty() ? nlohmann::json("x") : nlohmann::json(std::string(a.variants.back()));
    case lib::ArgKind::request: {
      if (const Reader* r = request_reader(a.record)) {
        const auto documents = r->seeds();
        if (auto v = json::parse_text(documents.front())) return *v;
      }
      return nlohmann::json::object();
    }
  }
  return nullptr;
}

nlohmann::json sample_arguments(const lib::CommandEntry& e) {
  nlohmann::json args = nlohmann::json::object();
  for (const lib::ArgSpec& a : e.args) args[std::string(a.key)] = sample_argument(a);
  return args;
}

std::vector<std::string> envelope_seeds() {
  check_request_readers();
  std::vector<std::string> out;
  for (const lib::CommandEntry& e : lib::command_table()) {
    out.push_back(json::write_value_compact({{"command", e.name}, {"args", sample_arguments(e)}}));
  }
  out.push_back(json::write_value_pretty({{"command", "get_last_vault_path"}, {"args", nullptr}}));
  out.push_back(R"({"command":"plugin:dialog|open","args":{"options":{"directory":false,"multiple":true,)"
                R"("defaultPath":"/tmp","title":"Open","filters":[{"name":"Text","extensions":["md","txt"]}]}}})");
  out.push_back(R"(["open_vault",{"path":"/x"}])");
  return out;
}

std::vector<std::string> argument_seeds() {
  std::vector<std::string> out;
  const auto table = lib::command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    out.push_back(std::string(1, static_cast<char>(i)) + json::write_value_compact(sample_arguments(table[i])));
  }
  return out;
}

std::vector<std::string> dialog_seeds() {
  return {R"({"directory":true,"multiple":false,"defaultPath":null,"title":"T","filters":[]})",
          R"({"filters":[{"name":"All","extensions":["*"]},{"name":"Docs"}]})", "[true,true,\"/p\",\"t\",[[\"n\",[\"e\"]]]]"};
}

std::vector<std::string> uri_seeds() {
  return {"tellwick://localhost/index.html?x=1#top", "tellwick://localhost/assets/a%20b%2Fc.js", "tellwick://localhost",
          "tellwick://localhost.evil/x"};
}

void table_words(Words& words) {
  for (const std::string_view w : {"command", "args", "options", "directory", "multiple", "defaultPath", "title",
                                   "filters", "name", "extensions", "plugin:", "tellwick://localhost", "%2F", "%00"}) {
    words.add_text(w);
  }
  words.add_text(dialog_command);
  for (const lib::CommandEntry& e : lib::command_table()) {
    words.add_text(e.name);
    for (const lib::ArgSpec& a : e.args) {
      words.add_text(a.key);
      for (const std::string_view v : a.variants) words.add_text(v);
    }
  }
  for (const Reader& r : tw::fuzz::request_record_readers()) r.words(words);
}

const Reader readers[] = {
    Reader{"IPC request body", &envelope, &envelope_seeds, &table_words},
    Reader{"command arguments", &arguments, &argument_seeds, nullptr},
    Reader{"dialog options", &dialog, &dialog_seeds, nullptr},
    Reader{"application URI", &app_uri, &uri_seeds, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check_request_readers();
  tw::fuzz::seed_mode(readers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tw::fuzz::run_selected(readers, data, size);
  return 0;
}
