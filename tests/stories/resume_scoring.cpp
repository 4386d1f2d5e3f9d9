#include "resume_scoring.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "core/ids.hpp"
#include "core/name_match.hpp"
#include "core/unicode_text.hpp"
#include "io_utils/json_file.hpp"
#include "lib/answer_capture.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/workspace_documents.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Answer {
  bool ok = false;
  json value;
};

Answer call(ipc::Runtime& runtime, const fs::path& vault, const std::string& command, json args) {
  args["vaultPath"] = vault.string();
  AnswerCapture capture;
  ipc::dispatch(ipc::Request{command, std::move(args), capture.responder()}, runtime);
  if (capture.wait_for(1, std::chrono::seconds(120)) != 1) return {false, json{{"message", command + " did not answer"}}};
  const ipc::Answer a = capture.answer();
  return {a.ok, json::parse(a.json)};
}

std::string year_text(const std::optional<MonthYear>& d) { return d ? std::to_string(d->year) : std::string(); }

std::string digits_of(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

// The ids the system makes are its own: a random tail of digits is no phone.
std::string without_ids(std::string text) {
  for (std::size_t at = 0; at + 36 <= text.size(); ++at)
    if (is_uuid_text(std::string_view(text).substr(at, 36))) text.replace(at, 36, 36, 'x');
  return text;
}

// The words of a text: runs of letters and digits, as views into it.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const bool inside = is_alphanumeric(next_code_point(text, i));
    if (inside && start == std::string_view::npos) start = at;
    if (!inside && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// `word` in `text` as a whole word, in its own letter case.
bool has_word(std::string_view text, std::string_view word) {
  for (const auto w : words_of(text))
    if (w == word) return true;
  return false;
}

// The private values in clear in `sent`: a name as the gate compares names, a phone by its
// digits whatever their punctuation (less a country code), one of `words` alone, and any
// e-mail address or phone number the detectors still find.
std::vector<std::string> in_clear(const std::string& sent, const ScoredRendering& rendered,
                                  const std::vector<std::string>& words) {
  std::vector<std::string> found;
  const std::string text = without_ids(sent);
  const std::string digits = digits_of(text);
  for (const auto& value : rendered.private_values) {
    const std::string value_digits = digits_of(value);
    const bool phone = value_digits.size() >= 10 && value_digits.size() * 2 > value.size();
    const bool seen = phone ? digits.find(value_digits.substr(value_digits.size() - 10)) != std::string::npos
                            : text_mentions_name(text, value);
    if (seen) found.push_back(value);
  }
  for (const auto& word : words)
    if (has_word(text, word)) found.push_back(word);
  if (auto forms = services::privacy::detect_contact_forms(text); forms)
    for (const auto& form : *forms) found.push_back(form.matched_text);
  return found;
}

// The private words that the document prints only as part of a private name: beside another
// word of that name ("St. Brendan's Regional" broken by a date column is still the name). One
// it also prints on its own ("Current" as a date's end beside "Current Health") is an ordinary
// word there, and only the names give it away.
std::vector<std::string> words_only_in_names(const std::string& document, const ScoredRendering& rendered) {
  std::map<std::string_view, std::set<std::string_view>> fellows;  // a word: the other words of its names
  for (const auto& name : rendered.private_values) {
    const auto words = words_of(name);
    for (std::size_t i = 0; i < words.size(); ++i)
      for (std::size_t j = 0; j < words.size(); ++j)
        if (i != j) fellows[words[i]].insert(words[j]);
  }
  const auto words = words_of(document);
  std::vector<std::string> kept;
  for (const auto& word : rendered.private_words) {
    const auto& beside = fellows[word];
    bool alone = false;
    for (std::size_t i = 0; i < words.size() && !alone; ++i)
      alone = words[i] == word && !(i > 0 && beside.contains(words[i - 1])) &&
              !(i + 1 < words.size() && beside.contains(words[i + 1]));
    if (!alone) kept.push_back(word);
  }
  return kept;
}

// The text the import extracted from the source, empty when it cannot be read.
std::string document_text(const fs::path& vault, const std::string& source_id) {
  std::ifstream meta(vault / "sources" / "metadata" / (source_id + ".json"));
  const json source = json::parse(meta, nullptr, false);
  if (source.is_discarded() || !source.contains("extraction") || !source["extraction"].value("textPath", json()).is_string())
    return {};
  std::ifstream in(vault / source["extraction"]["textPath"].get<std::string>(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A job held on one's own account ("Self-employed", "Freelance") names no organisation: nothing of
// it is private, and no employer need be registered for it; its role still reads with it.
bool names_no_one(std::string_view organization) {
  static constexpr std::string_view own_account[] = {"self-employed", "self employed", "freelance", "freelancer",
                                                     "independent", "independent contractor"};
  std::string lower;
  for (const char c : organization) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return std::ranges::find(own_account, lower) != std::end(own_account);
}

// The organisations of the truth that the holding alone would leave in clear in `document`,
// whatever the reader makes of the headings, once it finds the statements: the document with
// every held span's text replaced wherever it stands still names them. The longest go first, as
// the gate replaces them, so a short one inside a longer one leaves the longer whole.
std::vector<std::string> unheld_organisations(const std::string& document, const TruthResume& truth) {
  services::WorkHistoryScan scan = services::scan_work_history(document);
  scan.fragments.clear();
  for (const auto& role : truth.roles)
    for (const auto& statement : role.statements) scan.fragments.push_back({statement, std::nullopt, 0});
  std::string held = document;
  auto spans = services::held_role_block_spans(document, scan);
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.text.size() > b.text.size(); });
  for (const auto& span : spans)
    for (std::size_t at = held.find(span.text); at != std::string::npos; at = held.find(span.text, at + 1))
      std::fill_n(held.begin() + static_cast<std::ptrdiff_t>(at), span.text.size(), '_');
  std::set<std::string> out;
  for (const auto& role : truth.roles)
    if (!names_no_one(role.organization) && text_mentions_name(held, role.organization)) out.insert(role.organization);
  return {out.begin(), out.end()};
}

// What the workspace packages of the candidates carry from them (each one's context document
// and its claim), through the gate the packages are written through. The gate redacts each
// value as one text, so one pass over all of them gives what each package gives.
std::expected<std::string, AppError> package_texts(const fs::path& vault,
                                                   const std::vector<records::StoryCandidate>& candidates) {
  services::privacy::OutboundText all;
  for (const auto& candidate : candidates) {
    for (const auto& piece : services::compose_candidate_markdown(candidate, {}).pieces()) {
      switch (piece.kind) {
        case services::privacy::OutboundText::Kind::fixed: all.fixed(piece.text); break;
        case services::privacy::OutboundText::Kind::value: all.value(piece.text); break;
        case services::privacy::OutboundText::Kind::json: all.json(piece.value); break;
      }
    }
    all.fixed("\n").value(candidate.claim).fixed("\n\n");
  }
  auto sent = services::privacy::redact_outbound(vault, all);
  if (!sent) return std::unexpected(sent.error());
  return std::move(sent->text);
}

// An employer's name is its name without its legal form too ("Tidewater Freight" of
// "Tidewater Freight, Inc.").
std::string without_legal_form(std::string name) {
  static const std::vector<std::string> forms = {" Pvt. Ltd.", " Pte. Ltd.", " K.K.", " LLP", " Inc.", " Inc", " LLC",
                                                 " Ltd.",      " Ltd",       " Co.",  " AB",  " GmbH", " Corp.", " Company"};
  for (const auto& form : forms)
    if (name.size() > form.size() && name.ends_with(form)) {
      name.resize(name.size() - form.size());
      while (!name.empty() && (name.back() == ',' || name.back() == '&' || name.back() == ' ')) name.pop_back();
      break;
    }
  return name;
}

// A name or a statement as a person reads it whatever typography the tool set: the apostrophes,
// quotes and dashes a typesetter or word processor substitutes count as the plain ones; nothing
// else is loosened.
std::string typeset_alike(std::string_view text) {
  static const std::vector<std::pair<std::string_view, std::string_view>> variants = {
      {"\u2019", "'"}, {"\u2018", "'"}, {"\u02BC", "'"}, {"\u2032", "'"},   {"\u201C", "\""},
      {"\u201D", "\""}, {"\u2010", "-"}, {"\u2011", "-"}, {"\u2012", "-"}, {"\u2013", "-"},
      {"\u2014", "-"}, {"\u2212", "-"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : variants)
      if (text.substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// A name the rendering set in capitals ("KESTREL DYNAMICS"): the reader cannot know its case, so
// such a reading matches the truth in capitals. A reading with any small letter compares exactly.
std::string in_capitals(std::string_view text, bool& had_small) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    had_small = had_small || u_islower(static_cast<UChar32>(c));
    append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
  }
  return out;
}

bool same_name(std::string_view read, std::string_view truth) {
  const std::string r = typeset_alike(read), t = typeset_alike(truth);
  if (r == t) return true;
  bool had_small = false;
  const std::string capitals = in_capitals(r, had_small);
  return !had_small && capitals == r && capitals == in_capitals(t, had_small);
}

Score score(ipc::Runtime& runtime, const ScoredRendering& rendered) {
  Score s;
  const TruthResume& truth = *rendered.truth;
  // A role with no statements (a summary line only) gives no candidate whose heading could be
  // read: it is no role to find, though its employer is as private as the others.
  std::set<std::string> employers;
  for (const auto& r : truth.roles) {
    s.expected_roles += !r.statements.empty();
    s.expected_statements += r.statements.size();
    if (!names_no_one(r.organization)) employers.insert(r.organization);
  }
  s.expected_employers = employers.size();

  // A vault of its own: names one rendering registered must not help the next.
  TempDir folder;
  const fs::path vault = folder / "vault";
  if (auto created = services::create_vault_folder(vault, "Corpus"); !created) {
    s.failure = "vault: " + created.error().diagnostic();
    return s;
  }
  const Answer imported =
      call(runtime, vault, "import_source", {{"sourcePath", rendered.file.string()}, {"sourceType", "resume"}});
  if (!imported.ok) {
    s.failure = "import: " + imported.value.value("message", imported.value.dump());
    return s;
  }
  const std::string source_id = imported.value["source"]["sourceId"];
  const Answer extracted = call(runtime, vault, "extract_resume_candidates", {{"sourceId", source_id}});
  if (!extracted.ok) {
    s.failure = "extraction: " + extracted.value.value("message", extracted.value.dump());
    return s;
  }
  auto registry = services::privacy::load_entity_registry(vault);
  if (!registry) {
    s.failure = "registry";
    return s;
  }

  // Each candidate by its claim, with what its heading reads as. A claim is the statement whatever
  // apostrophes, quotes and dashes the tool typeset in it (TeX prints a typed apostrophe curly).
  struct Read {
    std::string heading;
    std::optional<services::RoleHeading> role;
  };
  std::map<std::string, std::vector<Read>> by_claim;
  std::vector<records::StoryCandidate> candidates;
  if (fs::exists(vault / "candidates")) {
    for (const auto& e : fs::directory_iterator(vault / "candidates")) {
      auto c = io::read_json<records::StoryCandidate>(e.path());
      if (!c) continue;
      Read read{c->context.surrounding_heading.value_or(""), std::nullopt};
      if (c->context.surrounding_heading) {
        auto role = services::read_role_heading(*registry, *c->context.surrounding_heading);
        if (role) read.role = *role;
      }
      by_claim[typeset_alike(c->claim)].push_back(std::move(read));
      candidates.push_back(std::move(*c));
    }
  }
  s.candidates = candidates.size();

  std::map<std::string, bool> truth_claims;
  for (const auto& r : truth.roles)
    for (const auto& st : r.statements) truth_claims[typeset_alike(st)] = true;
  for (const auto& [claim, reads] : by_claim) s.extra += truth_claims.contains(claim) ? reads.size() - 1 : reads.size();

  for (const auto& r : truth.roles) {
    // The role as its statements' headings read it: the reading most of them share.
    std::map<std::string, std::pair<std::size_t, const services::RoleHeading*>> votes;
    for (const auto& st : r.statements) {
      const auto it = by_claim.find(typeset_alike(st));
      if (it == by_claim.end() || it->second.empty() || !it->second.front().role) continue;
      const auto* role = &*it->second.front().role;
      if (same_name(role->organization, r.organization) && same_name(role->title, r.title)) ++s.statements;
      auto& v = votes[it->second.front().heading];
      ++v.first;
      v.second = role;
    }
    const services::RoleHeading* found = nullptr;
    std::size_t best = 0;
    for (const auto& [heading, v] : votes)
      if (v.first > best) best = v.first, found = v.second;
    if (!found) continue;
    ++s.roles;
    s.organization += same_name(found->organization, r.organization);
    s.title += same_name(found->title, r.title);
    s.start += found->start_date.value_or("") == std::to_string(r.start.year);
    s.end += found->end_date.value_or("") == year_text(r.end);
    s.current += found->is_current == !r.end.has_value();
  }

  for (const auto& entity : registry->entities) {
    if (entity.entity_type != records::EntityType::employer) continue;
    if (names_no_one(entity.canonical_name)) continue;  // held for nothing, and harmless
    bool known = false;
    for (const auto& r : truth.roles)
      if (same_name(entity.canonical_name, r.organization)) known = true;
    if (known)
      ++s.registered;
    else
      s.stray_employers.push_back(entity.canonical_name);
  }

  // Last, as the gate registers the e-mail addresses and phone numbers it meets.
  if (!candidates.empty() && (!rendered.private_values.empty() || !rendered.private_words.empty())) {
    auto sent = package_texts(vault, candidates);
    if (!sent) {
      s.failure = "package: " + sent.error().diagnostic();
      return s;
    }
    std::set<std::string> leaked;
    const auto words = words_only_in_names(document_text(vault, source_id), rendered);
    for (auto& value : in_clear(*sent, rendered, words)) leaked.insert(value);
    s.leaks.assign(leaked.begin(), leaked.end());
  }
  if (!rendered.private_values.empty()) s.unheld = unheld_organisations(document_text(vault, source_id), truth);
  return s;
}

std::string cell(std::size_t got, std::size_t of) { return std::to_string(got) + "/" + std::to_string(of); }

// The cells padded to their columns: the first three to the left, the rest to the right.
std::string row(const std::vector<std::string>& cells) {
  static constexpr std::size_t widths[] = {8, 26, 5, 7, 7, 7, 7, 7, 7, 8, 7, 5};
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::size_t width = i < std::size(widths) ? widths[i] : 0;
    const std::string gap(cells[i].size() < width ? width - cells[i].size() : 0, ' ');
    out += i < 3 ? cells[i] + gap : gap + cells[i];
    out += i + 1 < cells.size() ? " " : "";
  }
  return out + "\n";
}

}  // namespace

std::vector<std::string> private_values(const TruthResume& truth) {
  // The contact line's e-mail address and phone number.
  std::vector<std::string> values{truth.owner};
  for (std::size_t from = 0; from <= truth.contact.size();) {
    const auto dot = truth.contact.find(" \u00B7 ", from);
    const std::string piece = truth.contact.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (piece.find('@') != std::string::npos || digits_of(piece).size() >= 10) values.push_back(piece);
    if (dot == std::string::npos) break;
    from = dot + std::string_view(" \u00B7 ").size();
  }
  for (const auto& role : truth.roles) {
    if (names_no_one(role.organization)) continue;
    values.push_back(role.organization);
    values.push_back(without_legal_form(role.organization));
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::erase(values, std::string());
  return values;
}

// A package that keeps one of these in clear has not hidden the name, whatever replaced the rest;
// "Marketing" or "Chicago" beside a name in a heading are a title's and a place's.
std::vector<std::string> private_words(const TruthResume& truth) {
  // Three letters or more, the first a capital (or any letter past ASCII).
  auto telling = [](std::string_view w) {
    const auto first = static_cast<unsigned char>(w.front());
    return code_point_count(w) >= 3 && (first >= 0x80 || (first >= 'A' && first <= 'Z'));
  };
  std::set<std::string_view> beside;
  for (const auto& role : truth.roles)
    for (const std::string* text : {&role.title, &role.location})
      for (const auto w : words_of(*text)) beside.insert(w);
  std::set<std::string> words;
  for (const auto w : words_of(truth.owner))
    if (telling(w)) words.emplace(w);
  for (const auto& role : truth.roles) {
    if (names_no_one(role.organization)) continue;
    const std::string name = without_legal_form(role.organization);
    for (const auto w : words_of(name))
      if (telling(w) && !beside.contains(w)) words.emplace(w);
  }
  return {words.begin(), words.end()};
}

bool Score::exact() const {
  const std::size_t n = expected_roles;
  return failure.empty() && candidates > 0 && roles == n && organization == n && title == n && start == n && end == n &&
         current == n && registered == expected_employers && statements == expected_statements && extra == 0 &&
         stray_employers.empty() && leaks.empty() && unheld.empty();
}

std::vector<Score> score_renderings(const std::vector<ScoredRendering>& renderings) {
  ipc::Runtime runtime{2, 2};
  std::vector<Score> scores(renderings.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      for (std::size_t i = next++; i < renderings.size(); i = next++) scores[i] = score(runtime, renderings[i]);
    });
  readers.clear();  // joins
  return scores;
}

std::string score_table(const std::vector<ScoredRendering>& renderings, const std::vector<Score>& scores,
                        std::vector<std::string>& inexact) {
  std::string table = row({"truth", "layout", "form", "roles", "org", "title", "start", "end", "curr", "stmts", "regd",
                           "xtra", " stray employers / failure"});
  std::size_t exact = 0, empty = 0, leaking = 0, unheld = 0;
  Score all;
  for (std::size_t i = 0; i < renderings.size(); ++i) {
    const auto& rendered = renderings[i];
    const Score& s = scores[i];
    const std::size_t n = s.expected_roles;
    std::string note = s.failure;
    if (s.failure.empty() && s.candidates == 0) note = "no candidates";
    for (const auto& name : s.stray_employers) note += (note.empty() ? "" : ", ") + name;
    for (const auto& value : s.leaks) note += (note.empty() ? "" : "; ") + ("in clear: " + value);
    for (const auto& value : s.unheld) note += (note.empty() ? "" : "; ") + ("not held: " + value);
    table += row({rendered.truth->key, rendered.layout, rendered.form, cell(s.roles, n), cell(s.organization, n),
                  cell(s.title, n), cell(s.start, n), cell(s.end, n), cell(s.current, n),
                  cell(s.statements, s.expected_statements), cell(s.registered, s.expected_employers),
                  std::to_string(s.extra), " " + note});
    for (auto [sum, part] : {std::pair{&all.roles, s.roles}, {&all.organization, s.organization}, {&all.title, s.title},
                             {&all.start, s.start}, {&all.end, s.end}, {&all.current, s.current},
                             {&all.statements, s.statements}, {&all.registered, s.registered}, {&all.extra, s.extra},
                             {&all.expected_roles, n}, {&all.expected_statements, s.expected_statements},
                             {&all.expected_employers, s.expected_employers}})
      *sum += part;
    empty += s.failure.empty() && s.candidates == 0;
    leaking += !s.leaks.empty();
    unheld += !s.unheld.empty();
    if (s.exact())
      ++exact;
    else
      inexact.push_back(compose("{} {} {}", rendered.truth->key, rendered.layout, rendered.form));
  }
  const std::size_t n = all.expected_roles;
  table += row({"all", "", "", cell(all.roles, n), cell(all.organization, n), cell(all.title, n), cell(all.start, n),
                cell(all.end, n), cell(all.current, n), cell(all.statements, all.expected_statements),
                cell(all.registered, all.expected_employers), std::to_string(all.extra),
                compose(" {} without candidates, {} with a private value in clear, {} with an organisation not held",
                        empty, leaking, unheld)});
  return table + compose("{} of {} renderings exact\n", exact, renderings.size());
}

}  // namespace tw::testing
