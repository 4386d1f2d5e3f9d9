/*
 * Connects the import and capture commands to their services, turning the vault text into the form
 * each service takes. Most functions only forward, filling in a default where an optional argument
 * is absent. list_sources does work of its own: it checks the vault, loads the summaries and
 * orders them. No state is shared between calls, and failures come back as values in the return
 * type.
 */
#include "commands/import_commands.hpp"
#include "services/vault/vault_service.hpp"

#include <algorithm>
#include <filesystem>

#include "core/outcome.hpp"
#include "services/import/capture_catalog_service.hpp"
#include "services/import/capture_metadata_service.hpp"
#include "services/import/capture_service.hpp"
#include "services/import/import_task.hpp"
#include "services/import/source_metadata_index.hpp"

namespace tw::commands {
namespace fs = std::filesystem;

// Answers with an ErrorPayload where the other commands here use AppError, so callers cannot treat
// the two alike.
std::expected<records::ImportSourceResult, ErrorPayload> import_source(std::string_view vault_path,
                                                                       std::string_view source_path,
                                                                       records::SourceType source_type) {
  // The views are copied into owned strings, so the task's input does not depend on the caller's
  // buffers.
  return services::import::run_import_source_task({std::string(vault_path), std::string(source_path), source_type});
}

std::expected<std::vector<records::SourceListItemView>, AppError> list_sources(std::string_view vault_path) {
  // Comes before the load, so a path that fails the vault check is answered with that error and no
  // summaries are read.
  TW_CHECK(services::require_vault(fs::path(vault_path)));
  auto summaries = TW_TRY(services::import::load_source_metadata_summaries(fs::path(vault_path)));
  // Sorted as positions, so each view moves once.
  std::vector<std::size_t> order(summaries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Puts the greatest imported_at first: values 1, 3, 2 give the order 1, 2, 0. The sort is
  // stable, so sources with equal values keep the order they were loaded in. The comparison must
  // stay strict, since >= would break the ordering std::stable_sort requires.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (summaries)[a].view.imported_at > (summaries)[b].view.imported_at;
  });
  std::vector<records::SourceListItemView> items;
  items.reserve(order.size());
  // Moving empties the view inside summaries. That is sound because order holds each position once
  // and summaries is not read afterwards.
  for (const std::size_t i : order) items.push_back(std::move((summaries)[i].view));
  return items;
}

std::expected<std::vector<records::CaptureSourceView>, AppError> list_captures(std::string_view vault_path,
                                                                               std::optional<std::uint32_t> limit) {
  // The 50 applies only when no limit is given; an explicit 0 is passed on as 0.
  return services::capture_catalog_service::list_captures(fs::path(vault_path), limit.value_or(50));
}

std::expected<std::vector<records::CaptureSourceView>, AppError> list_unclassified_captures(
    std::string_view vault_path, std::optional<std::uint32_t> limit) {
  // Uses a smaller default than list_captures, 8 instead of 50, so the two lists can differ in
  // length for the same absent limit.
  return services::capture_service::list_unclassified_captures(fs::path(vault_path), limit.value_or(8));
}

std::expected<records::CaptureSourceView, AppError> get_capture_source(std::string_view vault_path,
                                                                       std::string_view source_id) {
  return services::capture_service::get_capture_source(fs::path(vault_path), source_id);
}

std::expected<records::CaptureSourceView, AppError> create_capture_source(std::string_view vault_path,
                                                                          std::string_view text,
                                                                          std::optional<records::SourceType> source_type) {
  // A capture created without a type is stored under SourceType::other, and
  // update_capture_source_type can set another one later.
  return services::capture_service::create_capture_source(fs::path(vault_path), text,
                                                          source_type.value_or(records::SourceType::other));
}

std::expected<records::CaptureClassificationResult, AppError> classify_capture_source(std::string_view vault_path,
                                                                                      std::string_view source_id,
                                                                                      records::CaptureRole role) {
  return services::capture_service::classify_capture_source(fs::path(vault_path), source_id, role);
}

std::expected<records::CaptureSourceView, AppError> update_capture_source_type(std::string_view vault_path,
                                                                               std::string_view source_id,
                                                                               records::SourceType source_type) {
  // Goes to the metadata service, whereas classifying by role above goes to the capture service.
  return services::capture_metadata_service::update_capture_source_type(fs::path(vault_path), source_id, source_type);
}

}  // namespace tw::commands
