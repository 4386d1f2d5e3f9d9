// The post services against the plain work that answers the same question:
// - lint_draft_text on a 20,000-word draft with 20 enforceable rules, every needle only in the
//   last sentence, against one PCRE2 JIT pass (caseless, UTF) of one alternation of the needles;
// - get_post_lineage of a post with 1,000 revisions of 2 KB against the same call on 10;
// - get_feedback_snapshot with 1,000 publications and 10,000 performance rows among 100,000 audit
//   rows against a fresh connection running the two SELECTs and parsing each details_json.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench_vault.hpp"
#include "commands/post_commands.hpp"
#include "commands/vault_commands.hpp"
#include "records/posts/post_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/posts/writing_lint_service.hpp"

namespace {
namespace fs = std::filesystem;
namespace records = tw::records;

using tw::bench::BenchVault;
using tw::bench::must;

// ---- lint

const std::vector<std::string> kPhrases = {"move the needle", "circle back",   "game changer",   "low hanging fruit",
                                           "deep dive",       "thought leader", "paradigm shift", "at the end of the day",
                                           "best in class",   "boil the ocean", "touch base",     "synergy play"};
// Six words, with the twelve phrases above and the two punctuation marks below, make the twenty
// rules that lint_case checks for. None of them may appear in its filler vocabulary, or a match
// would turn up early in the draft.
const std::vector<std::string> kWords = {"leverage", "utilize", "robust", "seamless", "disrupt", "pivot"};
// Forbidden punctuation, by name and glyph.
const std::vector<std::pair<std::string, std::string>> kPunctuation = {{"semicolon", ";"}, {"em dash", "\u2014"}};

// Holds the draft and the same needles in two forms: as writing rules for the linter and as one
// compiled alternation for PCRE2. Both lint benchmarks read the same instance, so they work on
// identical bytes.
struct LintCase {
  std::string text;
  std::vector<records::WritingRuleView> rules;
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
};

// Puts a backslash before each regex metacharacter so that a needle matches literally: "a.b"
// becomes "a\.b". The bytes of a multi-byte character such as the em dash are not in the set and
// pass through unchanged.
std::string escaped(std::string_view needle) {
  std::string out;
  for (char c : needle) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

LintCase& lint_case() {
  // The lambda runs once, on the first call, so generating the draft and compiling the pattern
  // fall outside the timed loops of both benchmarks.
  static auto c = [] {
    auto lc = std::make_unique<LintCase>();
    static constexpr const char* vocabulary[] = {
        "team",    "shipped", "release", "customer", "review",  "planning", "budget", "quarter", "metrics", "design",
        "service", "latency", "mentor",  "hiring",   "product", "roadmap",  "window", "support", "backlog", "notes",
        "careful", "steady",  "clear",   "simple",   "honest",  "useful",   "small",  "early",   "later",   "often",
        "we",      "it",      "a",       "of",       "in",      "for",      "on",     "to",      "was",     "is"};
    constexpr std::size_t n = sizeof vocabulary / sizeof *vocabulary;
    std::string& t = lc->text;
    unsigned seed = 12345;
    for (int w = 0; w < 20000; ++w) {
      // A linear congruential step with a fixed seed, so each run gets the same draft. Unsigned
      // overflow wraps by definition, and the word is picked from the upper bits because the low
      // bits of such a generator repeat with short periods.
      seed = seed * 1103515245u + 12345u;
      std::string word = vocabulary[(seed >> 16) % n];
      // Sentences are twelve words long: word 0 gets a capital and word 11 the full stop. Every
      // eighth sentence also ends a paragraph, first at word 95, since 95 % 96 is 95.
      if (w % 12 == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      t += word;
      if (w % 12 == 11) t += (w % 96 == 95) ? ".\n\n" : ". ";
      else t += ' ';
    }
    // Every needle only here, at the end.
    t += "\nIn Closing we must Move The Needle, circle back, find a GAME CHANGER and low hanging fruit, a deep dive "
         "by a thought leader, a paradigm shift at the end of the day, best in class without trying to boil the "
         "ocean, touch base on the synergy play, Leverage it, utilize it, keep it robust and seamless, disrupt "
         "and pivot; that is all \u2014 thanks.";
    int id = 0;
    auto rule = [&](std::string instruction) {
      records::WritingRuleView r;
      // The id and the name share one number, as in writing_rule_0 and "Rule 0". The counter
      // advances in the second statement, so swapping the two lines would put them out of step.
      r.rule_id = "writing_rule_" + std::to_string(id);
      r.name = "Rule " + std::to_string(id++);
      r.instruction = std::move(instruction);
      r.status = records::WritingRuleStatus::active;
      lc->rules.push_back(std::move(r));
    };
    std::string alternation;
    // Adds one needle to the pattern, with a bar before each one but the first. A leading bar
    // would create an empty alternative, which matches at offset 0 and would end the baseline scan
    // at once.
    auto alt = [&](std::string_view needle) {
      if (!alternation.empty()) alternation += '|';
      alternation += escaped(needle);
    };
    // The comma operator keeps both calls in the loop body, so each needle enters the rules and
    // the alternation together. Punctuation differs: the rule gets the name, "semicolon", while
    // the pattern gets the glyph itself.
    for (const auto& p : kPhrases) rule("ban phrase: " + p), alt(p);
    for (const auto& w : kWords) rule("ban word: " + w), alt(w);
    for (const auto& [name, glyph] : kPunctuation) rule("forbid punctuation: " + name), alt(glyph);
    must(lc->rules.size() == 20, "twenty rules");
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UTF makes the pattern and the draft be read as UTF-8, which the em dash needs, and
    // PCRE2_CASELESS lets "game changer" match "GAME CHANGER" in the closing sentence.
    lc->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(alternation.c_str()), alternation.size(),
                             PCRE2_CASELESS | PCRE2_UTF, &error, &offset, nullptr);
    must(lc->code != nullptr, "pcre2_compile");
    // pcre2_jit_match can run only a pattern that has been JIT-compiled, so a build of PCRE2
    // without JIT support stops here and not inside the timed loop.
    must(pcre2_jit_compile(lc->code, PCRE2_JIT_COMPLETE) == 0, "pcre2_jit_compile");
    // Sized from the pattern. The alternation has no capture groups, so one pair of offsets, the
    // whole match, is enough.
    lc->match = pcre2_match_data_create_from_pattern(lc->code, nullptr);
    return lc;
  }();
  return *c;
}

void BM_LintDraftText(benchmark::State& state) {
  auto& c = lint_case();
  std::size_t findings = 0;
  for (auto _ : state) {
    auto result = tw::services::posts::lint_draft_text(c.text, c.rules);
    findings = result.findings.size();
    benchmark::DoNotOptimize(result);
  }
  // The closing sentence holds each of the twenty needles, so a smaller count means that at least
  // one rule missed its needle and the timing would describe incomplete work.
  must(findings >= 20, "every rule finds its needle");
  state.counters["bytes"] = static_cast<double>(c.text.size());
}
BENCHMARK(BM_LintDraftText)->Unit(benchmark::kMicrosecond);

void BM_LintBaselinePcre2Jit(benchmark::State& state) {
  auto& c = lint_case();
  int rc = 0;
  for (auto _ : state) {
    // The match ends at the first needle found, which lies in the closing sentence, so one call
    // walks almost the whole draft. This entry point skips the argument and UTF checks that
    // pcre2_match makes, leaving little but the scan in the timing.
    rc = pcre2_jit_match(c.code, reinterpret_cast<PCRE2_SPTR>(c.text.data()), c.text.size(), 0, 0, c.match, nullptr);
    benchmark::DoNotOptimize(rc);
  }
  // With no capture groups a match returns 1. No match and errors return negative values.
  must(rc > 0, "the alternation matches");
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.match);
  // ov[0] is the byte offset where the match starts. The closing sentence is shorter than 400
  // bytes, so an earlier offset would mean that a needle had slipped into the filler and cut the
  // scan short.
  must(ov[0] > c.text.size() - 400, "the first needle is at the end");
}
BENCHMARK(BM_LintBaselinePcre2Jit)->Unit(benchmark::kMicrosecond);

// ---- vaults


// One post created by the service, then revisions 2..n appended in SQL as the service writes them.
std::string seed_post(BenchVault& v, int revisions) {
  records::CreatePostRequest request;
  request.title = "Lineage " + std::to_string(revisions);
  request.text = std::string(2048, 'a');
  request.origin = records::PostRevisionOrigin::user;
  request.authorship_state = records::PostRevisionAuthorship::user_authored;
  auto created = tw::services::posts::create_post(v.vault, request);
  must(created.has_value(), "create_post");
  const std::string post_id = created->post.post_id;
  // The service chose the id of revision 1, while the rows added below are named post_id plus "_r"
  // and their number. Row 2 therefore needs this id as its parent, and row 3 onwards can derive
  // theirs: _r3 points to _r2.
  const std::string first = created->revisions.front().revision_id;
  // Each snapshot is 2,048 bytes, as in revision 1: a four-digit number that makes it distinct,
  // then 2,044 letters b cut from the hex of a zero blob. The timestamps grow with i, one second
  // per revision, so i = 125 gives 00:02:05.
  v.exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(revisions) +
         ") INSERT INTO post_revisions(revision_id,post_id,sequence,parent_revision_id,text_snapshot,origin,"
         "authorship_state,provider_run_id,provider_id,model_id,provenance_json,created_at) "
         "SELECT '" + post_id + "_r'||i,'" + post_id + "',i,CASE WHEN i=2 THEN '" + first + "' ELSE '" + post_id +
         "_r'||(i-1) END,printf('%04d',i)||substr(replace(hex(zeroblob(1024)),'0','b'),1,2044),'user',"
         "'user_authored',NULL,NULL,NULL,'{\"authorshipState\":\"user_authored\",\"origin\":\"user\",\"recordedBy\":"
         "\"user\"}',printf('2026-01-01T00:%02d:%02d+00:00',i/60%60,i%60) FROM n");
  // The insert leaves the post pointing at revision 1, so the current revision is moved to the
  // last row added, such as _r1000.
  if (revisions > 1)
    v.exec("UPDATE posts SET current_revision_id='" + post_id + "_r" + std::to_string(revisions) + "' WHERE post_id='" +
           post_id + "'");
  return post_id;
}

// Both posts live in one vault, so the two lineage timings differ by the length of the post's
// history and not by the size of the database.
struct LineageVault {
  std::unique_ptr<BenchVault> v = std::make_unique<BenchVault>("lineage");
  std::string small;
  std::string large;
};

LineageVault& lineage_vault() {
  static auto lv = [] {
    auto l = std::make_unique<LineageVault>();
    l->small = seed_post(*l->v, 10);
    l->large = seed_post(*l->v, 1000);
    return l;
  }();
  return *lv;
}

void BM_GetPostLineage(benchmark::State& state) {
  auto& l = lineage_vault();
  // Any argument other than 10 selects the large post. Adding Arg(100) without seeding a third
  // post would read 1,000 revisions and fail the count check after the loop.
  const std::string& id = state.range(0) == 10 ? l.small : l.large;
  std::size_t revisions = 0;
  for (auto _ : state) {
    auto lineage = tw::commands::get_post_lineage(l.v->vault.string(), id);
    must(lineage.has_value(), "get_post_lineage");
    revisions = lineage->revisions.size();
    benchmark::DoNotOptimize(lineage);
  }
  must(revisions == static_cast<std::size_t>(state.range(0)), "every revision read");
}
BENCHMARK(BM_GetPostLineage)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Seeds 100 posts and 100,000 audit rows once, for both feedback benchmarks: 1,000 publications,
// 10,000 performance records and 89,000 story events. The index modulo 100 links ten publications
// to each post, and modulo 1,000 links ten performance records to each publication.
BenchVault& feedback_vault() {
  static auto v = [] {
    auto b = std::make_unique<BenchVault>("feedback");
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<99) "
        "INSERT INTO posts(post_id,title,status,current_revision_id,final_approved_revision_id,approved_at,"
        "provenance_json,created_at,updated_at,revision) SELECT 'post_'||i,'Post title '||i,'final_approved',"
        "'rev_'||i,'rev_'||i,'2026-01-01T00:00:00+00:00','{}','2026-01-01T00:00:00+00:00',"
        "'2026-01-01T00:00:00+00:00',2 FROM n");
    // The audit rows interleaved in time: publications, performance records and other events.
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<999) "
        "INSERT INTO audit_events SELECT printf('audit_p%06d',i),'post_marked_published','post_publication',"
        "'publication_'||i,'user',json_object('platform','LinkedIn','postId','post_'||(i%100),'publicationUrl',"
        "'https://example.test/p/'||i,'publishedAt','2026-02-01T10:00:00+00:00','revisionId','rev_'||(i%100)),"
        "printf('2026-02-%02dT%02d:%02d:00+00:00',1+i%28,i/60%24,i%60) FROM n");
    // Time order is not index order, because the day is 1 + i % 28. Publication 7 is measured by
    // rows 7, 1007 and so on up to 9007, yet the last by occurred_at is row 8007, at
    // 2026-03-28T02:13:27. Taking the highest index as the latest would be wrong.
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<9999) "
        "INSERT INTO audit_events SELECT printf('audit_m%06d',i),'post_performance_recorded','performance_record',"
        "'performance_'||i,'user',json_object('metrics',json_object('comments',i%17,'impressions',1000+i,"
        "'profileViews',i%23,'reactions',i%41,'reposts',i%7,'saves',i%13),'notes','Week '||(i/1000),"
        "'publicationId','publication_'||(i%1000)),"
        "printf('2026-03-%02dT%02d:%02d:%02d+00:00',1+i%28,i/3600%24,i/60%60,i%60) FROM n");
    // These rows have the record type "story", which neither baseline SELECT asks for. They are
    // the bulk a query has to get past to reach the 11,000 rows that matter.
    b->exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<88999) "
        "INSERT INTO audit_events SELECT printf('audit_o%06d',i),'story_updated','story','story_'||(i%500),'user',"
        "json_object('field','title','revision',i),"
        "printf('2026-01-%02dT%02d:%02d:%02d+00:00',1+i%28,i/3600%24,i/60%60,i%60) FROM n");
    return b;
  }();
  return *v;
}

void BM_GetFeedbackSnapshot(benchmark::State& state) {
  auto& v = feedback_vault();
  std::size_t publications = 0, latest = 0;
  for (auto _ : state) {
    auto snapshot = tw::commands::get_feedback_snapshot(v.vault.string());
    must(snapshot.has_value(), "get_feedback_snapshot");
    publications = snapshot->publications.size();
    latest = snapshot->latest_performance.size();
    benchmark::DoNotOptimize(snapshot);
  }
  // Ten performance records per publication must reduce to one latest record each, so both counts
  // come to 1,000.
  must(publications == 1000 && latest == 1000, "every publication and its latest record");
}
BENCHMARK(BM_GetFeedbackSnapshot)->Unit(benchmark::kMillisecond);

void BM_FeedbackBaselineSelects(benchmark::State& state) {
  auto& v = feedback_vault();
  std::size_t rows = 0;
  for (auto _ : state) {
    // Opened inside the loop on purpose: the baseline stands for a call that starts with a fresh
    // connection, so opening it is part of the measured cost.
    auto db = tw::services::open_canonical_connection(v.vault);
    must(db.has_value(), "connection");
    // Reset on each pass so that the check after the loop sees the rows of one iteration and not a
    // running total.
    rows = 0;
    for (const char* type : {"post_publication", "performance_record"}) {
      auto st = db->prepare(
          "SELECT record_id,details_json,occurred_at FROM audit_events\n"
          "         WHERE record_type=?1 ORDER BY occurred_at ASC,audit_id ASC");
      // The has_value test comes first, so a failed prepare never reaches bind_text. Parameters
      // count from 1 while the columns read below count from 0, which makes column 1 details_json.
      must(st.has_value() && st->bind_text(1, type).has_value(), "prepare");
      while (true) {
        auto more = st->step();
        must(more.has_value(), "step");
        // A step has two outcomes to tell apart: an error, caught by must above, and a successful
        // false, which marks the end of the rows.
        if (!*more) break;
        auto details = nlohmann::json::parse(st->column_text(1));
        benchmark::DoNotOptimize(details);
        ++rows;
      }
    }
  }
  // 1,000 publications plus 10,000 performance records.
  must(rows == 11000, "both kinds of row");
}
BENCHMARK(BM_FeedbackBaselineSelects)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
