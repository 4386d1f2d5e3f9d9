#pragma once
// Scores resume renderings against the truth they were made from: each file goes through the
// real import and candidate extraction in a vault of its own, and every role the truth lists
// must come back with its organisation, title, years and statements. Where private values are
// given, what a workspace package of each candidate carries is checked for them too, and so is
// the holding of role-block text alone: with the truth's statements found, it must keep every
// organisation of the truth out of the document's text whatever the headings read as.

#include <filesystem>
#include <string>
#include <vector>

#include "support/resume_corpus.hpp"

namespace tw::testing {

struct ScoredRendering {
  const TruthResume* truth = nullptr;
  std::string layout;  // the table's names for it
  std::string form;
  std::filesystem::path file;
  // Texts that must never be in clear in a package (names, e-mail, phone), compared as the
  // gate compares names, and words of them that must not stand alone either, compared in their
  // own letter case; both empty: no package is checked.
  std::vector<std::string> private_values;
  std::vector<std::string> private_words;
};

// Counts of what read right, out of what the truth holds.
struct Score {
  std::size_t roles = 0, organization = 0, title = 0, start = 0, end = 0, current = 0, statements = 0;
  std::size_t expected_roles = 0, expected_statements = 0;  // roles: those with statements
  std::size_t expected_employers = 0;  // the truth's organisations, each once
  std::size_t extra = 0;       // candidates that are no statement of the truth, or one twice
  std::size_t registered = 0;  // truth organisations registered as employers
  std::size_t candidates = 0;
  std::vector<std::string> stray_employers;  // registered employers that are no organisation of the truth
  std::vector<std::string> leaks;            // private values in clear in a package
  // Organisations the holding of role-block text would leave in clear were every statement found,
  // whatever the reader made of the headings: a misread away from a leak.
  std::vector<std::string> unheld;
  std::string failure;                       // the import or extraction did not answer

  bool exact() const;
};

// What of a truth must never leave in clear: its owner's name, the e-mail address and phone
// number of its contact line, and each organisation, also without its legal form ("Tidewater
// Freight" of "Tidewater Freight, Inc.").
std::vector<std::string> private_values(const TruthResume& truth);
// The words of those names (runs of three letters or more, capitalised) that tell them from
// others, less the words of the truth's titles and places.
std::vector<std::string> private_words(const TruthResume& truth);

// Every rendering scored, two at a time (the runtime's two blocking workers), in order.
std::vector<Score> score_renderings(const std::vector<ScoredRendering>& renderings);

// The table of scores, one row a rendering, and a last line of how many read exactly; the
// renderings that did not are listed in `inexact`.
std::string score_table(const std::vector<ScoredRendering>& renderings, const std::vector<Score>& scores,
                        std::vector<std::string>& inexact);

}  // namespace tw::testing
