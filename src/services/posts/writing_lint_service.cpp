#include "services/posts/writing_lint_service.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <string>

#include "core/ascii_case.hpp"
#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "services/privacy/redaction_service.hpp"
#include "services/voice/writing_rules.hpp"

namespace tw::services::posts {

namespace {

using records::LintCategory;
using records::LintFindingView;
using records::LintSeverity;
using records::LintSourceKind;
using ::tw::is_white_space;
using ::tw::next_code_point;

constexpr std::size_t kHashtagLimit = 5;
constexpr std::size_t kListLineMinimum = 4;
constexpr std::size_t kListPercent = 60;

std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  if (from > haystack.size()) return std::nullopt;
  if (needle.empty()) return from;
  const void* hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (!hit) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// The draft with its A-Z-folded copy, made once for every case-ignoring search.
struct Draft {
  std::string_view text;
  std::string lower;

  std::optional<std::size_t> find_ignoring_case(std::string_view needle, std::size_t from = 0) const {
    if (!is_all_ascii(needle)) return find_bytes(text, needle, from);
    return find_bytes(lower, ascii_lower(needle), from);
  }
};

bool is_word_char(char32_t cp) { return cp == U'_' || ::tw::is_alphanumeric(cp); }

// The code point that ends at `end` (exclusive), read back over continuation bytes.
char32_t code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t i = start;
  return next_code_point(text, i);
}

// Byte positions to UTF-16 code units, all in one forward pass over the text.
void convert_offsets(std::string_view text, std::vector<LintFindingView>& findings) {
  std::vector<std::pair<std::size_t, std::uint64_t*>> spots;
  for (auto& found : findings) {
    spots.emplace_back(static_cast<std::size_t>(*found.start_offset), &*found.start_offset);
    spots.emplace_back(static_cast<std::size_t>(*found.end_offset), &*found.end_offset);
  }
  std::sort(spots.begin(), spots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t byte = 0;
  std::uint64_t units = 0;
  for (auto& [target, out] : spots) {
    while (byte < target) {
      const std::size_t at = byte;
      const char32_t cp = next_code_point(text, byte);
      units += (cp > 0xFFFF && byte - at == 4) ? 2 : 1;
    }
    *out = units;
  }
}

LintFindingView finding(std::string rule_id, LintCategory category, LintSeverity severity, std::string reason,
                        std::string remediation, std::string_view text, std::size_t begin, std::size_t end) {
  LintFindingView view;
  view.rule_id = std::move(rule_id);
  view.category = category;
  view.severity = severity;
  view.reason = std::move(reason);
  view.remediation = std::move(remediation);
  view.matched_text = std::string{text.substr(begin, end - begin)};
  // Byte positions for now; converted to UTF-16 units at the end.
  view.start_offset = begin;
  view.end_offset = end;
  view.source_kind = LintSourceKind::built_in;
  return view;
}

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    std::size_t next = i;
    if (!is_white_space(next_code_point(text, next))) break;
    i = next;
  }
  return i;
}

bool is_sentence_end(char c) { return c == '\n' || c == '!' || c == '.' || c == '?'; }

std::optional<LintFindingView> question_opening(std::string_view text) {
  const std::size_t start = skip_white_space(text, 0);
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!is_sentence_end(text[i])) continue;
    if (text[i] != '?') return std::nullopt;
    return finding("builtin.question_opening", LintCategory::opening_pattern, LintSeverity::advisory,
                   "The draft opens with a question. Review whether the question is deliberate rather than a "
                   "default rhetorical hook.",
                   "If the question is only a hook, consider opening with the concrete observation, tension, or "
                   "claim instead.",
                   text, start, i + 1);
  }
  return std::nullopt;
}

std::optional<LintFindingView> engagement_bait_closing(std::string_view text) {
  const std::string_view trimmed = ::tw::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size();
  if (text[end - 1] != '?') return std::nullopt;
  std::size_t question = 0;
  for (std::size_t i = end - 1; i > 0; --i) {
    if (is_sentence_end(text[i - 1])) {
      question = i;
      break;
    }
  }
  question = skip_white_space(text, question);
  const std::string lower = ascii_lower(text.substr(question, end - question));
  static constexpr std::array<std::string_view, 7> stems{"what do you think", "do you agree",  "what's your take",
                                                         "what is your take", "how about you", "any thoughts",
                                                         "would you do the same"};
  for (std::string_view stem : stems) {
    if (lower.find(stem) == std::string::npos) continue;
    return finding("builtin.engagement_bait_closing", LintCategory::engagement_bait, LintSeverity::advisory,
                   "The final question matches a common engagement-bait closing pattern. This does not mean every "
                   "closing question is bad; this finding is limited to explicit bait-style stems.",
                   "Keep the question only if you genuinely need the reader's answer; otherwise end on the useful "
                   "point.",
                   text, question, end);
  }
  return std::nullopt;
}

std::optional<LintFindingView> engagement_bait_phrase(const Draft& draft) {
  static constexpr std::array<std::string_view, 5> phrases{
      "let me know in the comments", "drop your thoughts in the comments", "comment below",
      "sound off in the comments", "share your thoughts below"};
  std::optional<std::size_t> best;
  std::size_t best_length = 0;
  for (std::string_view phrase : phrases) {
    auto at = draft.find_ignoring_case(phrase);
    if (at && (!best || *at < *best)) best = at, best_length = phrase.size();
  }
  if (!best) return std::nullopt;
  return finding("builtin.engagement_bait_phrase", LintCategory::engagement_bait, LintSeverity::warning,
                 "The draft contains an explicit engagement-bait phrase rather than a content-bearing close.",
                 "Remove the engagement prompt unless asking for comments is itself necessary to the post.",
                 draft.text, *best, *best + best_length);
}

std::optional<LintFindingView> excessive_hashtags(std::string_view text) {
  std::size_t count = 0;
  std::size_t sixth_begin = 0;
  std::size_t sixth_end = 0;
  bool previous_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(text, i);
    if (cp == U'#' && !previous_word) {
      std::size_t j = i;
      std::size_t run_end = i;
      while (j < text.size()) {
        std::size_t next = j;
        if (!is_word_char(next_code_point(text, next))) break;
        j = next;
        run_end = j;
      }
      if (run_end > i) {
        ++count;
        if (count == kHashtagLimit + 1) sixth_begin = at, sixth_end = run_end;
      }
    }
    previous_word = is_word_char(cp);
  }
  if (count <= kHashtagLimit) return std::nullopt;
  return finding("builtin.excessive_hashtags", LintCategory::hashtags, LintSeverity::advisory,
                 "The draft contains " + std::to_string(count) +
                     " hashtags; the deterministic review threshold is more than " + std::to_string(kHashtagLimit) +
                     ".",
                 "Consider keeping at most " + std::to_string(kHashtagLimit) +
                     " hashtags unless the extra tags have a specific purpose.",
                 text, sixth_begin, sixth_end);
}

bool is_list_line(std::string_view trimmed) {
  if (trimmed.starts_with("- ") || trimmed.starts_with("* ") || trimmed.starts_with("\u2022 ")) return true;
  std::size_t i = 0;
  while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') ++i;
  if (i == 0 || i + 1 >= trimmed.size() || (trimmed[i] != '.' && trimmed[i] != ')')) return false;
  std::size_t next = i + 1;
  return is_white_space(next_code_point(trimmed, next));
}

std::optional<LintFindingView> list_dominance(std::string_view text) {
  std::size_t non_empty = 0;
  std::size_t list_lines = 0;
  std::size_t first_begin = 0;
  std::size_t first_end = 0;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = text.size();
    std::size_t content_end = line_end;
    if (content_end > line_start && text[content_end - 1] == '\r') --content_end;
    const std::string_view line = text.substr(line_start, content_end - line_start);
    const std::string_view trimmed = ::tw::trim_white_space(line);
    if (!trimmed.empty()) {
      ++non_empty;
      if (is_list_line(trimmed)) {
        if (list_lines == 0) {
          first_begin = static_cast<std::size_t>(trimmed.data() - text.data());
          first_end = content_end;
        }
        ++list_lines;
      }
    }
    if (last) break;
    line_start = line_end + 1;
  }
  if (non_empty < 5 || list_lines < kListLineMinimum || list_lines * 100 < non_empty * kListPercent)
    return std::nullopt;
  return finding("builtin.list_dominance", LintCategory::structure, LintSeverity::advisory,
                 std::to_string(list_lines) + " of " + std::to_string(non_empty) +
                     " non-empty lines are list items. The deterministic review threshold is at least " +
                     std::to_string(kListLineMinimum) + " list lines and " + std::to_string(kListPercent) +
                     "% of non-empty lines.",
                 "Check whether the list is genuinely the clearest structure or whether the draft has collapsed "
                 "into a default list template.",
                 text, first_begin, first_end);
}

struct Punctuation {
  std::string_view kind;
  std::array<std::string_view, 3> accepted;
  std::array<std::string_view, 2> glyphs;
};

constexpr std::array<Punctuation, 5> punctuation_kinds{{
    {"em dash", {"em dash", "\u2014", ""}, {"\u2014", ""}},
    {"en dash", {"en dash", "\u2013", ""}, {"\u2013", ""}},
    {"semicolon", {"semicolon", ";", ""}, {";", ""}},
    {"exclamation mark", {"exclamation mark", "!", ""}, {"!", ""}},
    {"ellipsis", {"ellipsis", "\u2026", "..."}, {"\u2026", "..."}},
}};

// The rest of the trimmed instruction after an ASCII-case-ignoring prefix, trimmed.
std::optional<std::string_view> parameter_after(std::string_view instruction, std::string_view prefix) {
  if (instruction.size() < prefix.size()) return std::nullopt;
  if (ascii_lower(instruction.substr(0, prefix.size())) != prefix) return std::nullopt;
  return ::tw::trim_white_space(instruction.substr(prefix.size()));
}

bool has_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (is_white_space(next_code_point(text, i))) return true;
  return false;
}

LintFindingView rule_finding(const records::WritingRuleView& rule, std::string reason, std::string remediation,
                             std::string_view text, std::size_t begin, std::size_t end) {
  auto view = finding("writing_rule:" + rule.rule_id, LintCategory::writing_rule, LintSeverity::warning,
                      std::move(reason), std::move(remediation), text, begin, end);
  view.source_kind = LintSourceKind::writing_rule;
  view.source_id = rule.rule_id;
  return view;
}

// Enforceable: the rule's finding or none. Unsupported: nullopt in the outer optional.
std::optional<std::optional<LintFindingView>> apply_rule(const Draft& draft, const records::WritingRuleView& rule) {
  const std::string_view instruction = ::tw::trim_white_space(rule.instruction);
  const std::string_view text = draft.text;
  if (auto phrase = parameter_after(instruction, "ban phrase:"); phrase && !phrase->empty()) {
    auto at = draft.find_ignoring_case(*phrase);
    if (!at) return std::optional<LintFindingView>{};
    return rule_finding(rule, "Active Writing Rule '" + rule.name + "' bans the phrase '" + std::string{*phrase} + "'.",
                        "Remove or rewrite the banned phrase required by '" + rule.name + "'.", text, *at,
                        *at + phrase->size());
  }
  if (auto word = parameter_after(instruction, "ban word:"); word && !word->empty() && !has_white_space(*word)) {
    std::size_t from = 0;
    while (auto at = draft.find_ignoring_case(*word, from)) {
      const std::size_t end = *at + word->size();
      const bool before_ok = *at == 0 || !is_word_char(code_point_before(text, *at));
      std::size_t after = end;
      const bool after_ok = end >= text.size() || !is_word_char(next_code_point(text, after));
      if (before_ok && after_ok)
        return rule_finding(rule, "Active Writing Rule '" + rule.name + "' bans the word '" + std::string{*word} + "'.",
                            "Replace the banned word required by '" + rule.name + "'.", text, *at, end);
      std::size_t next = *at;
      next_code_point(text, next);
      from = next;
    }
    return std::optional<LintFindingView>{};
  }
  if (auto name = parameter_after(instruction, "forbid punctuation:")) {
    const std::string lowered = ascii_lower(*name);
    for (const auto& kind : punctuation_kinds) {
      bool accepted = false;
      for (std::string_view value : kind.accepted) accepted = accepted || (!value.empty() && value == lowered);
      if (!accepted) continue;
      std::optional<std::size_t> best;
      std::size_t length = 0;
      for (std::string_view glyph : kind.glyphs) {
        if (glyph.empty()) continue;
        auto at = find_bytes(text, glyph);
        if (at && (!best || *at < *best)) best = at, length = glyph.size();
      }
      if (!best) return std::optional<LintFindingView>{};
      const std::string kind_name{kind.kind};
      return rule_finding(rule, "Active Writing Rule '" + rule.name + "' forbids " + kind_name + " punctuation.",
                          "Remove or replace the " + kind_name + " required by '" + rule.name + "'.", text, *best,
                          *best + length);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_ignoring_ascii_case(std::string_view haystack, std::string_view needle) {
  if (!is_all_ascii(needle)) return find_bytes(haystack, needle);
  return find_bytes(ascii_lower(haystack), ascii_lower(needle));
}

records::LintResultView lint_draft_text(std::string_view text, const std::vector<records::WritingRuleView>& rules) {
  const Draft draft{text, ascii_lower(text)};
  records::LintResultView result;
  auto add = [&](std::optional<LintFindingView> found) {
    if (found) result.findings.push_back(std::move(*found));
  };
  add(question_opening(text));
  add(engagement_bait_closing(text));
  add(engagement_bait_phrase(draft));
  add(excessive_hashtags(text));
  add(list_dominance(text));
  for (const auto& rule : rules) {
    if (rule.status != records::WritingRuleStatus::active) continue;
    ++result.active_writing_rule_count;
    auto applied = apply_rule(draft, rule);
    if (!applied) {
      result.unsupported_writing_rules.push_back(
          {rule.rule_id, rule.name, rule.instruction,
           "This active rule is advisory only in the deterministic linter. Machine-enforceable forms are 'ban "
           "phrase: ...', 'ban word: ...', or 'forbid punctuation: em dash|en dash|semicolon|exclamation "
           "mark|ellipsis'."});
      continue;
    }
    ++result.enforceable_writing_rule_count;
    add(std::move(*applied));
  }
  convert_offsets(text, result.findings);
  return result;
}

std::expected<records::LintResultView, AppError> lint_draft(const std::filesystem::path& vault,
                                                           const records::LintDraftRequest& request) {
  auto rules = TW_TRY(voice::list_writing_rules(vault));
  auto result = lint_draft_text(request.text, rules);
  // Last, after the writing rules: a placeholder token the vault never issued, which final
  // approval refuses.
  std::vector<LintFindingView> tokens;
  for (const auto& token : TW_TRY(privacy::find_unissued_tokens(vault, request.text)))
    tokens.push_back(finding("builtin.unissued_token", LintCategory::privacy, LintSeverity::warning,
                             "The draft holds " + token.token +
                                 ", a placeholder token that Tellwick never issued for this vault; it can never "
                                 "become real text.",
                             "Replace it with the real public wording or a token Tellwick issued before final "
                             "approval.",
                             request.text, token.start, token.end));
  convert_offsets(request.text, tokens);
  for (auto& found : tokens) result.findings.push_back(std::move(found));
  return result;
}

}  // namespace tw::services::posts
