// Resumes as users' tools print them: every layout of the corpus, as Markdown, Word and a
// browser-printed PDF, goes through the real import and candidate extraction, and every role a
// person listed must come back with its own organisation, title, years and statements, with
// none of the person's names, e-mail address or phone number in clear in a package of any
// candidate.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "resume_scoring.hpp"
#include "support/resume_corpus.hpp"
#include "support/vault_fixture.hpp"

namespace {

namespace t = tw::testing;

TEST(ResumeCorpus, EveryRenderingReadsAsItsTruth) {
  const auto started = std::chrono::steady_clock::now();
  t::TempDir scratch;
  auto corpus = t::render_resume_corpus(scratch / "corpus");
  ASSERT_TRUE(corpus.has_value()) << corpus.error();
  const auto rendered_at = std::chrono::steady_clock::now();

  std::vector<t::ScoredRendering> renderings;
  for (const auto& r : *corpus)
    renderings.push_back({r.truth, std::string(r.layout), std::string(t::format_name(r.format)), r.file,
                          t::private_values(*r.truth), t::private_words(*r.truth)});
  const auto scores = t::score_renderings(renderings);
  std::vector<std::string> inexact;
  std::string table = t::score_table(renderings, scores, inexact);
  const auto finished = std::chrono::steady_clock::now();
  using ms = std::chrono::milliseconds;
  table += t::compose("rendering {} ms, reading {} ms\n", std::chrono::duration_cast<ms>(rendered_at - started).count(),
                      std::chrono::duration_cast<ms>(finished - rendered_at).count());
  std::cout << table << std::flush;

  std::string list;
  for (const auto& i : inexact) list += "\n  " + i;
  EXPECT_TRUE(inexact.empty()) << inexact.size() << " renderings do not read as their truth:" << list;
}

}  // namespace
