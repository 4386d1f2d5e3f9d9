#pragma once
// Target-context signal extraction: a fixed text heuristic (no AI provider) that finds
// responsibilities, skills, concepts, language and tensions in the text of a target context's
// source and merges them after the items already stored.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/target_context/target_context_views.hpp"
#include "services/topics/target_context_service.hpp"

namespace tw::services::topics {

inline constexpr std::string_view signal_extractor_name = "deterministic-target-context-v1";

struct SignalLists {
  std::vector<std::string> responsibilities;  // at most 12
  std::vector<std::string> skills;            // at most 12
  std::vector<std::string> concepts;          // at most 10, lower case
  std::vector<std::string> language;          // at most 12, lower case
  std::vector<std::string> tensions;          // at most 10

  bool operator==(const SignalLists&) const = default;
};

SignalLists extract_target_context_signal_lists(std::string_view text);
// Without leading bullet marks and a leading "1." / "2)" style number.
std::string clean_signal_line(std::string_view line);
void push_signal(std::vector<std::string>& list, std::string_view text, std::size_t maximum);
// `term` is lower-cased; at least 4 UTF-8 bytes, not all digits, not a stop word.
bool is_signal_word(std::string_view term);
std::vector<std::string> merge_signal_list(const std::vector<std::string>& stored,
                                           const std::vector<std::string>& found);

// The captured text when it is not blank, else the file named by the extraction state's
// `textPath` (which must stay inside the vault), else empty text.
// Takes the source by value so that a large captured text is moved, not copied.
std::expected<std::string, AppError> read_source_signal_text(const std::filesystem::path& vault_path,
                                                             TargetContextSource source);

std::expected<records::TargetContextChangedResult, AppError> extract_target_context_signals(
    const std::filesystem::path& vault_path, std::string_view target_id);

}  // namespace tw::services::topics
