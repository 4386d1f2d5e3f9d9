#pragma once
// The deterministic writing lint: five built-in checks and the enforceable forms of the active
// writing rules. No AI provider, no state; only fetching the rules touches the vault.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/lint/lint_records.hpp"
#include "records/voice/voice_profile_views.hpp"

namespace tw::services::posts {

// The text's checks and, last, one finding for each placeholder token of the vault's shape that
// its registry never issued.
std::expected<records::LintResultView, AppError> lint_draft(const std::filesystem::path& vault,
                                                           const records::LintDraftRequest& request);

records::LintResultView lint_draft_text(std::string_view text, const std::vector<records::WritingRuleView>& rules);

// The first byte position of `needle`, A-Z folded on both sides unless the needle holds a
// non-ASCII byte (then an exact search).
std::optional<std::size_t> find_ignoring_ascii_case(std::string_view haystack, std::string_view needle);

}  // namespace tw::services::posts
