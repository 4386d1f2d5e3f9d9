// Resumes made by the tools people use, committed as those tools wrote them (see
// tests/resume_tools/render.sh): JSON Resume themes printed by Chromium and saved by LibreOffice
// as DOCX and PDF, and LaTeX CV classes compiled by pdflatex, each from a JSON Resume document
// kept beside them. Every rendering goes through the real import and candidate extraction and
// must read as the document it was made from, give candidates, and leave no name, e-mail address
// or phone number of it in clear in what a workspace package of any candidate carries.
// TW_RESUME_TOOLS_DIR names another folder of the same shape to score instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "resume_scoring.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = tw::testing;
using nlohmann::json;

fs::path renderings_folder() {
  if (const char* folder = std::getenv("TW_RESUME_TOOLS_DIR"); folder && *folder) return folder;
  return TW_RESUME_RENDERINGS;
}

// "2021-03", "2021-03-01" or a bare "2021".
t::MonthYear month_year(const std::string& date) {
  t::MonthYear d;
  d.year = std::stoi(date.substr(0, 4));
  if (date.size() >= 7) d.month = std::stoi(date.substr(5, 2));
  return d;
}

// A JSON Resume document as the truth it is scored against: each work entry a role, its
// highlights the statements.
t::TruthResume truth_of(const std::string& key, const json& resume) {
  t::TruthResume truth;
  truth.key = key;
  const json& basics = resume.at("basics");
  truth.owner = basics.at("name");
  truth.contact = basics.value("email", "") + " · " + basics.value("phone", "");
  truth.summary = basics.value("summary", "");
  for (const json& job : resume.at("work")) {
    t::TruthRole role;
    role.organization = job.at("name");
    role.title = job.at("position");
    role.location = job.value("location", "");
    role.start = month_year(job.at("startDate"));
    if (job.contains("endDate")) role.end = month_year(job.at("endDate"));
    for (const json& h : job.value("highlights", json::array())) role.statements.push_back(h);
    truth.roles.push_back(std::move(role));
  }
  return truth;
}

TEST(ResumeTools, EveryRenderingReadsAsItsTruthAndLeaksNothing) {
  const fs::path folder = renderings_folder();
  ASSERT_TRUE(fs::is_directory(folder / "truth")) << folder << " holds no truth folder";

  std::map<std::string, t::TruthResume> truths;
  for (const auto& e : fs::directory_iterator(folder / "truth")) {
    if (e.path().extension() != ".json") continue;
    std::ifstream in(e.path());
    const json resume = json::parse(in);
    const std::string key = e.path().stem().string();
    truths[key] = truth_of(key, resume);
  }

  // Files named KEY--TOOL.pdf, KEY--TOOL.docx or KEY--TOOL.txt (a tool's plain-text output), KEY a
  // truth's; other text files (the notes of how the folder was made, its scores) are no rendering.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const auto ext = e.path().extension();
    const bool text = ext == ".txt" && e.path().stem().string().find("--") != std::string::npos;
    if (ext == ".pdf" || ext == ".docx" || text) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<t::ScoredRendering> renderings;
  for (const auto& file : files) {
    const std::string stem = file.stem().string();
    const auto cut = stem.find("--");
    const std::string key = stem.substr(0, cut);
    ASSERT_TRUE(cut != std::string::npos && truths.contains(key)) << file << " names no truth";
    const t::TruthResume& truth = truths[key];
    renderings.push_back({&truth, stem.substr(cut + 2), file.extension().string().substr(1), file,
                          t::private_values(truth), t::private_words(truth)});
  }
  ASSERT_FALSE(renderings.empty()) << folder << " holds no rendering";

  const auto started = std::chrono::steady_clock::now();
  const auto scores = t::score_renderings(renderings);
  std::vector<std::string> inexact;
  std::string table = t::score_table(renderings, scores, inexact);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << table << t::compose("reading {} ms\n", took.count()) << std::flush;

  std::string list;
  for (const auto& i : inexact) list += "\n  " + i;
  EXPECT_TRUE(inexact.empty()) << inexact.size() << " renderings do not read as their truth:" << list;
}

}  // namespace
