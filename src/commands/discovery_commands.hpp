/*
 * Declares the discovery operations in terms of plain texts and record types: scan for
 * opportunities, list them, then act on one by its id. The vault path comes with every call
 * because no open vault or session is carried from one to the next.
 */
#pragma once
// Command functions of discovery. Each takes its arguments already read and answers its result
// or the application error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/discovery/discovery_records.hpp"
#include "services/discovery/discovery_sources.hpp"

namespace tw::commands {

// Holds either the result or an AppError, so a caller tests it before reading the value. With void
// as T, success carries no data, as for open_discovery_source.
template <class T>
using DiscoveryAnswer = std::expected<T, AppError>;

// The caller chooses the sources and lends them by reference, so they must outlive the call.
DiscoveryAnswer<records::DiscoveryScanResult> scan_discovery(std::string_view vault_path,
                                                             const records::ScanDiscoveryRequest& request,
                                                             const services::discovery::DiscoverySources& sources);
DiscoveryAnswer<std::vector<records::DiscoveryOpportunityView>> list_discovery_opportunities(
    std::string_view vault_path, std::optional<std::uint64_t> limit);
DiscoveryAnswer<records::DiscoveryOpportunityView> dismiss_discovery_opportunity(std::string_view vault_path,
                                                                                 std::string_view opportunity_id);
DiscoveryAnswer<records::DiscoveryFeedbackView> record_discovery_feedback(
    std::string_view vault_path, const records::RecordDiscoveryFeedbackRequest& request);
// Takes only the id of an opportunity; the answer is a record built from the id the save returns.
DiscoveryAnswer<records::SaveDiscoveryInspirationResult> save_discovery_inspiration(std::string_view vault_path,
                                                                                    std::string_view opportunity_id);
DiscoveryAnswer<records::DevelopDiscoveryTopicResult> develop_discovery_topic(
    std::string_view vault_path, const records::DevelopDiscoveryTopicRequest& request);
// Opens the stored source URL with the system browser and waits for the opener.
DiscoveryAnswer<void> open_discovery_source(std::string_view vault_path, std::string_view opportunity_id,
                                            std::string_view url);

}  // namespace tw::commands
