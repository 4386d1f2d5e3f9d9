// The voice services against the plain passes that read the same data:
// - analyze_edit_learning over 2,000 qualifying revision pairs of about 2 KB in 200 posts,
//   against running the pair query and reading its rows;
// - list_voice_source_candidates over 500 writing samples with 20 KB cache files, against
//   reading those files and checking their UTF-8;
// - list_voice_evidence of 2,000 records with 10 KB snapshots, against one query reading the rows.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_vault.hpp"
#include "commands/vault_commands.hpp"
#include "json/utf8.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/voice/edit_learning.hpp"
#include "services/voice/voice_evidence.hpp"
#include "services/voice/voice_evidence_review.hpp"

namespace {
namespace fs = std::filesystem;

using tw::bench::BenchVault;
using tw::bench::must;

// About `bytes` of words; `salt` varies them.
std::string words(std::size_t bytes, std::size_t salt) {
  static const char* pool[] = {"we", "shipped", "a", "careful", "change", "to", "the", "billing", "service",
                               "after", "weeks", "of", "review", "and", "testing", "with", "our", "team"};
  std::string out;
  std::size_t i = salt;
  // Stops at the first whole word that reaches the size, so the text is never shorter than asked
  // and at most 7 bytes longer. edit_vault relies on this when it cuts its base text at 1000,
  // since substr throws for a start past the end.
  while (out.size() < bytes) {
    if (!out.empty()) out += ' ';
    // Steps of 7 through 18 words visit all of them before repeating, as 7 and 18 share no factor.
    // Salt 0 starts with we, billing, testing, careful. The first index is 8 * salt % 18, so salts
    // nine apart give the same text.
    out += pool[(i * 7 + salt) % std::size(pool)];
    ++i;
  }
  return out;
}


// 200 posts, each a model draft and ten user edits in a chain: 2,000 qualifying pairs.
BenchVault& edit_vault() {
  static auto v = [] {
    auto b = std::make_unique<BenchVault>("edits");
    // One transaction around 2,400 inserts; otherwise each would be committed on its own. The
    // COMMIT must come before the vault is handed out, because the pair query reads through
    // another connection, which sees committed rows only.
    b->exec("BEGIN");
    for (int p = 0; p < 200; ++p) {
      const std::string post = "post_" + std::to_string(p);
      // No column list here, so the ten values depend on the column order of the posts table.
      b->run("INSERT INTO posts VALUES (?1,'Post','working',NULL,NULL,NULL,'{}','2026-01-01T00:00:00+00:00',"
             "'2026-01-01T00:00:00+00:00',1)",
             {post});
      const std::string base = words(2000, static_cast<std::size_t>(p));
      // Revision 1 is the draft and has no parent; 2 to 11 each name the one before, which gives
      // ten pairs a post. r % 4 differs between neighbours, so a pair differs in that one word,
      // and the same change comes back: edit1 becomes edit2 at revisions 2, 6 and 10.
      for (int r = 1; r <= 11; ++r) {
        // Each edit changes one word in the middle, in a way shared across posts.
        std::string text = base.substr(0, 1000) + " edit" + std::to_string(r % 4) + " " + base.substr(1000);
        // The parameters are all passed as text, so the draft's blank parent needs NULLIF to be
        // stored as NULL.
        b->run("INSERT INTO post_revisions(revision_id,post_id,sequence,parent_revision_id,text_snapshot,origin,"
               "authorship_state,provenance_json,created_at) VALUES (?1,?2,?3,NULLIF(?4,''),?5,?6,?7,'{}',"
               "'2026-01-01T00:00:00+00:00')",
               {post + "_r" + std::to_string(r), post, std::to_string(r),
                r == 1 ? std::string{} : post + "_r" + std::to_string(r - 1), text, r == 1 ? "model" : "user",
                r == 1 ? "model_generated" : "user_edited_model"});
      }
    }
    b->exec("COMMIT");
    return b;
  }();
  return *v;
}

void BM_AnalyzeEditLearning(benchmark::State& state) {
  auto& v = edit_vault();
  std::size_t observations = 0;
  for (auto _ : state) {
    auto answer = tw::services::voice::analyze_edit_learning(v.vault);
    must(answer.has_value(), "analyze");
    observations = answer->observations.size();
  }
  // The count comes from the last pass and is set after the loop, so reporting it adds nothing to
  // the measured time.
  state.counters["observations"] = static_cast<double>(observations);
}
BENCHMARK(BM_AnalyzeEditLearning)->Unit(benchmark::kMillisecond);

void BM_PairQueryOnly(benchmark::State& state) {
  auto& v = edit_vault();
  for (auto _ : state) {
    auto db = tw::services::voice::open_edit_learning_db(v.vault);
    must(db.has_value(), "open");
    // The join drops the drafts, whose parent is NULL, and matching post_id as well keeps a pair
    // within one post. With this vault 2,000 rows come back.
    auto s = db->prepare(
        "SELECT child.post_id,parent.revision_id,child.revision_id,\n"
        "         parent.origin,parent.authorship_state,child.origin,child.authorship_state,\n"
        "         parent.text_snapshot,child.text_snapshot\n"
        "         FROM post_revisions child\n"
        "         JOIN post_revisions parent\n"
        "           ON parent.revision_id=child.parent_revision_id AND parent.post_id=child.post_id\n"
        "         WHERE child.origin='user'\n"
        "           AND child.authorship_state IN ('user_authored','user_edited_model')\n"
        "         ORDER BY child.post_id ASC,child.sequence ASC");
    must(s.has_value(), "prepare");
    // Every column copied out, into one row's strings reused from row to row: keeping all the
    // rows made the pass mostly the allocator's, a floor too low to compare against.
    std::array<std::string, 9> row;
    std::size_t bytes = 0;
    while (s->step().value_or(false)) {
      for (int c = 0; c < 9; ++c) {
        row[static_cast<std::size_t>(c)].assign(s->column_text(c));
        bytes += row[static_cast<std::size_t>(c)].size();
      }
      // Passing out a pointer to the strings keeps the compiler from dropping the copies.
      benchmark::DoNotOptimize(row.data());
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PairQueryOnly)->Unit(benchmark::kMillisecond);

// 500 active writing samples, each with a 20 KB extraction cache file.
BenchVault& sample_vault() {
  static auto v = [] {
    auto b = std::make_unique<BenchVault>("samples");
    const fs::path folder = b->vault / ".tellwick" / "extraction-cache";
    fs::create_directories(folder);
    b->exec("BEGIN");
    for (int i = 0; i < 500; ++i) {
      const std::string id = "source_" + std::to_string(i);
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before its row goes in. The last letter takes two bytes in UTF-8, so a check of the text
      // has to handle more than plain ASCII.
      std::ofstream(folder / (id + ".txt"), std::ios::binary) << words(20000, static_cast<std::size_t>(i)) << " caf\u00e9";
      // textPath is relative to the vault and has to name the file just written: source_7 gets
      // .tellwick/extraction-cache/source_7.txt. The id holds only letters, digits and an
      // underscore, so it needs no JSON escaping.
      b->run("INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,"
             "byte_size,content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,"
             "provenance_json,tags_json,revision,source_origin,captured_text) VALUES "
             "(?1,'writing_sample','Sample','sources/writing/a.txt','a.txt',NULL,0,'h','active',"
             "'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00',?2,'{}','{}','[]',1,'imported_file',NULL)",
             {id, R"({"textPath":".tellwick/extraction-cache/)" + id + R"(.txt"})"});
    }
    b->exec("COMMIT");
    return b;
  }();
  return *v;
}

void BM_ListVoiceSourceCandidates(benchmark::State& state) {
  auto& v = sample_vault();
  for (auto _ : state) {
    auto listed = tw::services::voice::list_voice_source_candidates(v.vault);
    // All 500 rows are active writing samples, so a smaller count means that some were left out.
    must(listed.has_value() && listed->size() == 500, "candidates");
  }
}
BENCHMARK(BM_ListVoiceSourceCandidates)->Unit(benchmark::kMillisecond);

void BM_ReadCacheFilesOnly(benchmark::State& state) {
  auto& v = sample_vault();
  const fs::path folder = v.vault / ".tellwick" / "extraction-cache";
  for (auto _ : state) {
    std::size_t valid = 0;
    for (int i = 0; i < 500; ++i) {
      // The names are rebuilt from the index, so neither a directory listing nor a database query
      // is in the measured cost.
      std::ifstream in(folder / ("source_" + std::to_string(i) + ".txt"), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      valid += tw::json::is_valid_utf8(bytes);
    }
    must(valid == 500, "utf8");
  }
}
BENCHMARK(BM_ReadCacheFilesOnly)->Unit(benchmark::kMillisecond);

// 2,000 voice evidence records with 10 KB snapshots.
BenchVault& evidence_vault() {
  static auto v = [] {
    auto b = std::make_unique<BenchVault>("evidence");
    b->exec("BEGIN");
    // All the evidence rows point at this one source, and BM_EvidenceQueryOnly joins on it;
    // without it that query would return nothing.
    b->run("INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,"
           "byte_size,content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,"
           "provenance_json,tags_json,revision,source_origin,captured_text) VALUES "
           "('source_x','writing_sample','Sample','sources/writing/a.txt','a.txt',NULL,0,'h','active',"
           "'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00','{}','{}','{}','[]',1,'captured_text','x')",
           {});
    for (int i = 0; i < 2000; ++i) {
      char stamp[64];
      // Minutes and seconds come from i, so 125 gives 00:02:05. The 2,000 values stay below 3,600,
      // so no stamp repeats and a newest-first order has no ties.
      std::snprintf(stamp, sizeof stamp, "2026-01-01T00:%02d:%02d+00:00", (i / 60) % 60, i % 60);
      // ?1 serves as both id and locator, and ?3 as both times.
      b->run("INSERT INTO voice_evidence(voice_evidence_id,source_id,source_locator,text_snapshot,content_hash,"
             "authorship_state,status,eligibility_reason,approval_state,approved_at,provenance_json,created_at,"
             "updated_at,revision) VALUES (?1,'source_x',?1,?2,'h','user_authored','eligible','r','approved',NULL,"
             "'{}',?3,?3,1)",
             {"voice_evidence_" + std::to_string(i), words(10000, static_cast<std::size_t>(i)), stamp});
    }
    b->exec("COMMIT");
    return b;
  }();
  return *v;
}

void BM_ListVoiceEvidence(benchmark::State& state) {
  auto& v = evidence_vault();
  for (auto _ : state) {
    auto listed = tw::services::voice::list_voice_evidence(v.vault);
    must(listed.has_value() && listed->size() == 2000, "evidence");
  }
}
BENCHMARK(BM_ListVoiceEvidence)->Unit(benchmark::kMillisecond);

void BM_EvidenceQueryOnly(benchmark::State& state) {
  auto& v = evidence_vault();
  for (auto _ : state) {
    // Opened inside the loop, so the cost of a fresh connection is part of this pass.
    auto db = tw::services::open_canonical_connection(v.vault);
    must(db.has_value(), "open");
    auto s = db->prepare(
        "SELECT v.voice_evidence_id,v.source_id,s.display_name,s.source_origin,v.text_snapshot,\n"
        "       v.authorship_state,v.status,v.eligibility_reason,v.approval_state,v.approved_at,\n"
        "       v.created_at,v.updated_at,v.revision\n"
        "  FROM voice_evidence v JOIN sources s ON s.source_id=v.source_id\n"
        " ORDER BY v.updated_at DESC,v.created_at DESC");
    must(s.has_value(), "prepare");
    std::vector<std::string> texts;
    while (s->step().value_or(false)) {
      for (int c = 0; c < 12; ++c) {
        // Column 4 is the 10 KB snapshot, which is fetched below but not copied; the other 11
        // columns read here make 22,000 strings a pass.
        if (c != 4) texts.emplace_back(s->column_text(c));
      }
      benchmark::DoNotOptimize(s->column_text(4).data());
    }
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_EvidenceQueryOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace. The static vaults last through
// all the benchmarks and are destroyed after main returns.
BENCHMARK_MAIN();
