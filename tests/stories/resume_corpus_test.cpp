// Resumes as users' tools print them: every layout of the corpus, as Markdown, Word and a
// browser-printed PDF, goes through the real import and candidate extraction, and every role a
// person listed must come back with its own organisation, title, years and statements.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <iostream>
#include <map>
#include <set>

#include "io_utils/json_file.hpp"
#include "lib/answer_capture.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "records/candidate/story_candidate.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/roles.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_fixture.hpp"
#include "support/resume_corpus.hpp"
#include "support/vault_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = tw::testing;
using nlohmann::json;

struct Answer {
  bool ok = false;
  json value;
};

Answer call(tw::ipc::Runtime& runtime, const fs::path& vault, const std::string& command, json args) {
  args["vaultPath"] = vault.string();
  tw::testing::AnswerCapture capture;
  tw::ipc::dispatch(tw::ipc::Request{command, std::move(args), capture.responder()}, runtime);
  if (capture.wait_for(1, std::chrono::seconds(120)) != 1) return {false, json{{"message", command + " did not answer"}}};
  const tw::ipc::Answer a = capture.answer();
  return {a.ok, json::parse(a.json)};
}

// Counts of what read right, out of what the truth holds.
struct Score {
  std::size_t roles = 0, organization = 0, title = 0, start = 0, end = 0, current = 0, statements = 0;
  std::size_t expected_roles = 0, expected_statements = 0;
  std::size_t expected_employers = 0;  // the truth's organisations, each once
  std::size_t extra = 0;       // candidates that are no statement of the truth, or one twice
  std::size_t registered = 0;  // truth organisations registered as employers
  std::vector<std::string> stray_employers;  // registered employers that are no organisation of the truth
  std::string failure;         // the import or extraction did not answer

  bool exact() const {
    const std::size_t n = expected_roles;
    return failure.empty() && roles == n && organization == n && title == n && start == n && end == n && current == n &&
           registered == expected_employers && statements == expected_statements && extra == 0 && stray_employers.empty();
  }
};

std::string year_text(const std::optional<t::MonthYear>& d) { return d ? std::to_string(d->year) : std::string(); }

Score score(tw::ipc::Runtime& runtime, const t::RenderedResume& rendered) {
  Score s;
  const t::TruthResume& truth = *rendered.truth;
  s.expected_roles = truth.roles.size();
  std::set<std::string> employers;
  for (const auto& r : truth.roles) {
    s.expected_statements += r.statements.size();
    employers.insert(r.organization);
  }
  s.expected_employers = employers.size();

  // A vault of its own: names one rendering registered must not help the next.
  t::TempDir folder;
  const fs::path vault = folder / "vault";
  if (auto created = tw::services::create_vault_folder(vault, "Corpus"); !created) {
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
  auto registry = tw::services::privacy::load_entity_registry(vault);
  if (!registry) {
    s.failure = "registry";
    return s;
  }

  // Each candidate by its claim, with what its heading reads as.
  struct Read {
    std::string heading;
    std::optional<tw::services::RoleHeading> role;
  };
  std::map<std::string, std::vector<Read>> by_claim;
  if (fs::exists(vault / "candidates")) {
    for (const auto& e : fs::directory_iterator(vault / "candidates")) {
      auto c = tw::io::read_json<tw::records::StoryCandidate>(e.path());
      if (!c) continue;
      Read read{c->context.surrounding_heading.value_or(""), std::nullopt};
      if (c->context.surrounding_heading) {
        auto role = tw::services::read_role_heading(*registry, *c->context.surrounding_heading);
        if (role) read.role = *role;
      }
      by_claim[c->claim].push_back(std::move(read));
    }
  }

  std::map<std::string, bool> truth_claims;
  for (const auto& r : truth.roles)
    for (const auto& st : r.statements) truth_claims[st] = true;
  for (const auto& [claim, reads] : by_claim) s.extra += truth_claims.contains(claim) ? reads.size() - 1 : reads.size();

  for (const auto& r : truth.roles) {
    // The role as its statements' headings read it: the reading most of them share.
    std::map<std::string, std::pair<std::size_t, const tw::services::RoleHeading*>> votes;
    for (const auto& st : r.statements) {
      const auto it = by_claim.find(st);
      if (it == by_claim.end() || it->second.empty() || !it->second.front().role) continue;
      const auto* role = &*it->second.front().role;
      if (role->organization == r.organization && role->title == r.title) ++s.statements;
      auto& v = votes[it->second.front().heading];
      ++v.first;
      v.second = role;
    }
    const tw::services::RoleHeading* found = nullptr;
    std::size_t best = 0;
    for (const auto& [heading, v] : votes)
      if (v.first > best) best = v.first, found = v.second;
    if (!found) continue;
    ++s.roles;
    s.organization += found->organization == r.organization;
    s.title += found->title == r.title;
    s.start += found->start_date.value_or("") == std::to_string(r.start.year);
    s.end += found->end_date.value_or("") == year_text(r.end);
    s.current += found->is_current == !r.end.has_value();
  }

  for (const auto& entity : registry->entities) {
    if (entity.entity_type != tw::records::EntityType::employer) continue;
    bool known = false;
    for (const auto& r : truth.roles)
      if (entity.canonical_name == r.organization) known = true;
    if (known)
      ++s.registered;
    else
      s.stray_employers.push_back(entity.canonical_name);
  }
  return s;
}

std::string cell(std::size_t got, std::size_t of) { return std::to_string(got) + "/" + std::to_string(of); }

// The cells padded to their columns: the first three to the left, the rest to the right.
std::string row(const std::vector<std::string>& cells) {
  static constexpr std::size_t widths[] = {7, 26, 5, 5, 5, 5, 5, 5, 5, 6, 5, 4};
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::size_t width = i < std::size(widths) ? widths[i] : 0;
    const std::string gap(cells[i].size() < width ? width - cells[i].size() : 0, ' ');
    out += i < 3 ? cells[i] + gap : gap + cells[i];
    out += i + 1 < cells.size() ? " " : "";
  }
  return out + "\n";
}

TEST(ResumeCorpus, EveryRenderingReadsAsItsTruth) {
  const auto started = std::chrono::steady_clock::now();
  t::TempDir scratch;
  auto corpus = t::render_resume_corpus(scratch / "corpus");
  ASSERT_TRUE(corpus.has_value()) << corpus.error();
  const auto rendered_at = std::chrono::steady_clock::now();

  tw::ipc::Runtime runtime{2, 2};
  std::string table = row({"truth", "layout", "form", "roles", "org", "title", "start", "end", "curr", "stmts", "regd",
                           "xtra", " stray employers / failure"});
  std::size_t exact = 0;
  std::vector<std::string> inexact;
  // Two renderings at a time, each in its own vault, as the runtime has two blocking workers.
  std::vector<Score> scores(corpus->size());
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> readers;
    for (int r = 0; r < 2; ++r)
      readers.emplace_back([&] {
        for (std::size_t i = next++; i < corpus->size(); i = next++) scores[i] = score(runtime, (*corpus)[i]);
      });
  }
  for (std::size_t i = 0; i < corpus->size(); ++i) {
    const auto& rendered = (*corpus)[i];
    const Score& s = scores[i];
    const std::size_t n = s.expected_roles;
    std::string note = s.failure;
    for (const auto& name : s.stray_employers) note += (note.empty() ? "" : ", ") + name;
    table += row({rendered.truth->key, std::string(rendered.layout), std::string(t::format_name(rendered.format)),
                  cell(s.roles, n), cell(s.organization, n), cell(s.title, n), cell(s.start, n), cell(s.end, n),
                  cell(s.current, n), cell(s.statements, s.expected_statements), cell(s.registered, s.expected_employers),
                  std::to_string(s.extra), " " + note});
    if (s.exact())
      ++exact;
    else
      inexact.push_back(t::compose("{} {} {}", rendered.truth->key, rendered.layout, t::format_name(rendered.format)));
  }
  const auto finished = std::chrono::steady_clock::now();
  using ms = std::chrono::milliseconds;
  table += t::compose("{} of {} renderings exact; rendering {} ms, reading {} ms\n", exact, corpus->size(),
                      std::chrono::duration_cast<ms>(rendered_at - started).count(),
                      std::chrono::duration_cast<ms>(finished - rendered_at).count());
  std::cout << table << std::flush;

  std::string list;
  for (const auto& i : inexact) list += "\n  " + i;
  EXPECT_TRUE(inexact.empty()) << inexact.size() << " renderings do not read as their truth:" << list;
}

}  // namespace
