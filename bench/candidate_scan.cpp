// The work-history scan with the four field analyzers over a 50-page resume (3,000 lines, half of
// them work bullets), against the raw pass: the same lines, each matched once against each of the
// four compiled patterns. The scan should cost at most twice the raw pass.
// And a 3-page resume as real ones are laid out (role blocks over several lines, places, dates
// after the statements, Markdown titles, page furniture), scanned and each role's heading read as
// the extraction reads it: it should stay far under 50 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// pcre2.h needs the unit width defined before it is included; 8 maps the plain pcre2_ names to the
// functions that match bytes, as the strings here are.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "services/stories/candidate_text.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/stories/role_heading.hpp"

namespace {

// Built on the first call and kept until the program ends, so the views that lines_of cuts from it
// stay valid and the building falls outside the timed loops.
const std::string& resume() {
  static const std::string text = [] {
    const char* bullets[] = {
        "- Led the migration of billing to the cloud for 12 teams, cutting costs 30%",
        "- Automated weekly reporting in Python using Airflow, saving 6 hours per week",
        "- Redesigned the intake workflow because escalations grew, reducing cycle time by half",
        "\u2022 Delivered a GitHub based release process through cross-functional reviews",
        "1) Improved onboarding from weeks to days for 40 new analysts",
    };
    std::string out = "Jane Doe\nProfessional Summary\nAnalyst with a record of delivery.\n";
    std::size_t lines = 3;
    int role = 0;
    // A full round adds 25 lines: two of heading, 12 bullets, 10 reference lines and "Skills".
    // From 3 lines, 119 rounds reach 2,978; the last one stops its reference lines at 3,000 and
    // still adds "Skills", so the text ends at 3,001 lines, 1,440 of them bullets.
    while (lines < 3000) {
      out += "Work Experience\n";
      out += "Senior Analyst " + std::to_string(role++) + " | Acme Corp 2015 - 2020\n";
      lines += 2;
      for (int b = 0; b < 12 && lines < 3000; ++b, ++lines) {
        out += bullets[b % 5];
        // The running line number makes each bullet's text distinct, although only five sentences
        // are cycled.
        out += " (" + std::to_string(lines) + ")\n";
      }
      for (int o = 0; o < 10 && lines < 3000; ++o, ++lines) {
        out += "Reference line number " + std::to_string(lines) + " about the team culture\n";
      }
      out += "Skills\n";
      ++lines;
    }
    return out;
  }();
  return text;
}

// The views point into the caller's string, which must outlive them. Blank lines in the middle are
// kept, but a final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest{text};
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    // Without a newline nl is npos, and substr then takes all that is left.
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

void BM_ScanWithAnalyzers(benchmark::State& state) {
  const std::string& text = resume();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& f : tw::services::scan_work_history_fragments(text)) {
      auto metrics = tw::services::detect_candidate_metrics(f.text);
      auto tools = tw::services::detect_candidate_tools(f.text);
      auto skills = tw::services::infer_candidate_skills(f.text);
      // Metrics and tools have to be detected first, because this call is told whether each of
      // them was found.
      auto missing = tw::services::candidate_missing_fields(f.text, !metrics.empty(), !tools.empty());
      n += metrics.size() + tools.size() + skills.size() + missing.size();
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ScanWithAnalyzers)->Unit(benchmark::kMillisecond);

// Compiling, splitting into lines and allocating the match data happen before the loop, so only
// the matching is timed.
void BM_RawPatternPass(benchmark::State& state) {
  const char* sources[] = {
      "(?i)\\b(?:19|20)\\d{2}\\s*(?:-|\u2013|\u2014|to)\\s*(?:present|current|(?:19|20)\\d{2})\\b",
      "^\\d{1,2}[.)]\\s+",
      "(?i)\\b(?:\\$\\s*)?\\d+(?:[,.]\\d+)*(?:\\.\\d+)?\\s*(?:%|percent|hours?|days?|weeks?|"
      "months?|years?|teams?|users?|programs?|states?|million|billion|thousand|k|m)?\\b",
      "(?i)\\b(?:accelerated|achieved|automated|built|created|cut|defined|delivered|designed|"
      "developed|drove|enabled|established|expanded|guided|implemented|improved|increased|"
      "introduced|launched|led|managed|modernized|owned|recovered|reduced|redesigned|resolved|"
      "scaled|shortened|simplified|streamlined|supported|translated|transformed)\\b"};
  std::vector<pcre2_code*> codes;
  for (const char* s : sources) {
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(s), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
    // Where JIT is not available, pcre2_match falls back to the interpreter, and the pass gives
    // the same matches more slowly.
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
    codes.push_back(c);
  }
  const auto lines = lines_of(resume());
  // One offset pair is enough because the patterns have no capturing groups, so a match returns 1.
  // With a capturing group that takes part in the match, pcre2_match would return 0 for lack of
  // room, and the "> 0" test below would count it as a miss.
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  for (auto _ : state) {
    int found = 0;
    for (std::string_view line : lines) {
      for (pcre2_code* c : codes) {
        // The length is passed because a line view has no terminating zero. No match is a negative
        // result and adds nothing.
        found += pcre2_match(c, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, 0, data,
                             nullptr) > 0;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  pcre2_match_data_free(data);
  for (pcre2_code* c : codes) pcre2_code_free(c);
}
BENCHMARK(BM_RawPatternPass)->Unit(benchmark::kMillisecond);

// About 3 pages: a summary, skills, ten roles in five layouts of six statements each, education.
const std::string& three_page_resume() {
  static const std::string text = [] {
    // The layouts differ in where the employer, title, place and dates stand. The second puts a
    // bullet sign before the employer, so a bullet sign alone does not mark a statement.
    const char* blocks[] = {
        "Co-Founder & CTO, Brightloop \u2013 Austin, TX\nJune 2023 \u2013 present\n",
        "\u2022 Hooli\nPalo Alto, CA\nSoftware Engineer\nOct 2016 \u2013 Present\n",
        "Springfield, IL | Globex Analytics | Senior Analyst\n2014 \u2013 2016\n",
        "Initrode Inc.\nBusan, S.Korea\nDevOps Engineer\nSep. 2023 \u2013 Mar. 2024\n",
        "### Data Engineer, Current Health\n*2012 \u2013 2014* | Remote\n",
    };
    const char* statements[] = {
        "Shipped the billing rewrite to 40,000 users, cutting failed payments 30%",
        "Mentored 6 engineers through the platform migration using pairing and reviews",
        "Architected the event pipeline in Python because nightly jobs ran late",
        "Reduced cloud spend by $120k a year through rightsizing with the finance team",
        "Spearheaded the on-call rota redesign, halving pages per week",
        "Migrated 30 services to Kubernetes over 2 quarters with zero downtime",
    };
    std::string out = "Jane Roe\njane@example.com \u00b7 Austin, TX\n\n## Summary\nEngineer who builds things.\n\n"
                      "## Skills\nPython, SQL, Kubernetes, Tableau\n\n## Experience\n\n";
    for (int role = 0; role < 10; ++role) {
      // Ten roles over five layouts use each layout twice: roles 0 and 5 share the first one.
      out += blocks[role % 5];
      for (int b = 0; b < 6; ++b) {
        out += "\u25c6 ";
        out += statements[b];
        // The role number keeps the six statements from being identical from one role to the next.
        out += " (" + std::to_string(role) + ")\n";
      }
      out += "\n";
      // The page lines fall between two role blocks, after the fourth and the eighth role.
      if (role == 3) out += "Jane Roe \u00b7 Page 2\n\n";
      if (role == 7) out += "Jane Roe \u00b7 Page 3\n\n";
    }
    out += "## Education\nState University \u2013 BSc Computer Science, 2010\n";
    return out;
  }();
  return text;
}

// Takes the whole scan result, not just the fragments from the plain text as the 50-page benchmark
// does, since each fragment may carry the heading of its role.
void BM_ThreePageResume(benchmark::State& state) {
  const std::string& text = three_page_resume();
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& f : tw::services::scan_work_history(text).fragments) {
      auto metrics = tw::services::detect_candidate_metrics(f.text);
      auto tools = tw::services::detect_candidate_tools(f.text);
      auto skills = tw::services::infer_candidate_skills(f.text);
      auto missing = tw::services::candidate_missing_fields(f.text, !metrics.empty(), !tools.empty());
      // The heading is optional. One that is present and can be read adds 1 to the count, which
      // also keeps the reading from being optimized away.
      if (f.heading) n += tw::services::read_role_heading(*f.heading).has_value();
      n += metrics.size() + tools.size() + skills.size() + missing.size();
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ThreePageResume)->Unit(benchmark::kMillisecond);

// What the extraction adds to the scan: the role blocks' spans that are held private.
void BM_ThreePageHeldSpans(benchmark::State& state) {
  const std::string& text = three_page_resume();
  // Scanned once ahead of the loop, so the time is that of finding the held spans alone.
  const auto scan = tw::services::scan_work_history(text);
  for (auto _ : state) benchmark::DoNotOptimize(tw::services::held_role_block_spans(text, scan).size());
}
BENCHMARK(BM_ThreePageHeldSpans)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
