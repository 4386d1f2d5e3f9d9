/*
 * Compiles the patterns when a pass is constructed and reuses them, with one block of match data,
 * in each run, so a bench that builds the object before its timed loop measures matching alone. A
 * run checks the text, walks it once per pattern and returns the spans of all patterns added up.
 * Runs write into the shared match data, so one object must not serve two threads at once.
 */
#pragma once
// The floor the privacy-scan benches compare against: the scans' eight patterns compiled once
// with JIT, one UTF-8 check of the text and pcre2_jit_match collecting every span.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "json/utf8.hpp"

namespace tw::bench {

// In the last three only the cue ignores case, so "rollout of Skyline" matches and "rollout of
// skyline" does not.
inline constexpr const char* kScanPatterns[] = {
    R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)",
    R"((?i)\bhttps?://[^\s<>()\[\]{}]+)",
    R"((?x)\b(?:\+?1[-.\s]?)?(?:\(?\d{3}\)?[-.\s]?)\d{3}[-.\s]?\d{4}\b)",
    R"(\b(?:[A-Z][A-Za-z0-9&.'-]+\s+){1,5}(?:Inc|LLC|Ltd|Corporation|Corp|Company|Association|Authority|Agency|Department|University|Bank|Group|Solutions|Services|Systems|Technologies|Technology|Consulting|Industries|Partners|Enterprises|Government)\b\.?)",
    R"(\b[A-Z][A-Z0-9]{2,9}\b)",
    R"((?i:(?:development|implementation|launch|creation|rollout|deployment|redesign) of)\s+(?:the\s+)?(?P<name>[A-Z][A-Za-z0-9&.'-]{2,}))",
    R"((?i:(?:project|product|platform|system|tool|initiative|program))\s+(?:(?:called|named|known as)\s+)(?P<name>[A-Z][A-Za-z0-9&.'-]{2,}))",
    R"((?i:(?:code-named|codenamed|known as))\s+(?P<name>[A-Z][A-Za-z0-9&.'-]{2,}))",
};

class RawPatternPass {
 public:
  RawPatternPass() {
    for (const char* pattern : kScanPatterns) {
      int err = 0;
      PCRE2_SIZE off = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                       PCRE2_UTF | PCRE2_UCP, &err, &off, nullptr);
      if (!code || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) std::abort();
      codes_.push_back(code);
    }
    data_ = pcre2_match_data_create(16, nullptr);
  }
  ~RawPatternPass() {
    pcre2_match_data_free(data_);
    for (auto* code : codes_) pcre2_code_free(code);
  }
  // A copy would free the same codes and match data twice.
  RawPatternPass(const RawPatternPass&) = delete;
  RawPatternPass& operator=(const RawPatternPass&) = delete;

  // One pass over `text`: the number of spans found.
  std::size_t run(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // pcre2_jit_match skips the UTF check that pcre2_match makes, and its behaviour on invalid
    // UTF-8 is undefined.
    if (!tw::json::is_valid_utf8(text)) std::abort();
    for (auto* code : codes_) {
      std::size_t at = 0;
      while (pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data_, nullptr) >=
             0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
        // Pair 0 is the whole match, so a project span includes its cue.
        found.emplace_back(ov[0], ov[1]);
        // An empty match would be found again at the same offset, hence the extra byte: 10..14
        // resumes at 14, 10..10 at 11.
        at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
      }
    }
    benchmark::DoNotOptimize(found.data());
    return found.size();
  }

 private:
  std::vector<pcre2_code*> codes_;
  pcre2_match_data* data_ = nullptr;
};

}  // namespace tw::bench
