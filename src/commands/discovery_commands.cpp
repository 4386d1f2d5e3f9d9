/*
 * Connects the discovery commands to the discovery services. Every function turns the vault text
 * into a filesystem path, passes the remaining arguments on and returns the service's outcome,
 * errors included. Nothing is kept between calls, so rules about opportunities belong in the
 * services. Saving an inspiration also wraps the new id in a record, and opening a source also
 * supplies the browser launcher.
 */
#include "commands/discovery_commands.hpp"

#include <filesystem>

#include "core/outcome.hpp"
#include "platform/url_opener.hpp"
#include "services/discovery/discovery_feedback.hpp"
#include "services/discovery/discovery_scan.hpp"
#include "services/discovery/opportunity_development.hpp"
#include "services/discovery/opportunity_store.hpp"

namespace tw::commands {

namespace d = services::discovery;

DiscoveryAnswer<records::DiscoveryScanResult> scan_discovery(std::string_view vault_path,
                                                             const records::ScanDiscoveryRequest& request,
                                                             const d::DiscoverySources& sources) {
  // The d:: prefix matters here and below, because most of the service functions share their name
  // with the command that calls them.
  return d::scan_discovery(std::filesystem::path(vault_path), request, sources);
}

DiscoveryAnswer<std::vector<records::DiscoveryOpportunityView>> list_discovery_opportunities(
    std::string_view vault_path, std::optional<std::uint64_t> limit) {
  // An absent limit is passed on as absent; no default is chosen at this level.
  return d::list_discovery_opportunities(std::filesystem::path(vault_path), limit);
}

DiscoveryAnswer<records::DiscoveryOpportunityView> dismiss_discovery_opportunity(std::string_view vault_path,
                                                                                 std::string_view opportunity_id) {
  return d::dismiss_discovery_opportunity(std::filesystem::path(vault_path), opportunity_id);
}

DiscoveryAnswer<records::DiscoveryFeedbackView> record_discovery_feedback(
    std::string_view vault_path, const records::RecordDiscoveryFeedbackRequest& request) {
  return d::record_discovery_feedback(std::filesystem::path(vault_path), request);
}

DiscoveryAnswer<records::SaveDiscoveryInspirationResult> save_discovery_inspiration(std::string_view vault_path,
                                                                                    std::string_view opportunity_id) {
  // A failure leaves the function here with the service's error, so the result record is built
  // only around a real id.
  auto id = TW_TRY(d::save_opportunity_as_inspiration(std::filesystem::path(vault_path), opportunity_id));
  return records::SaveDiscoveryInspirationResult{std::move(id)};
}

DiscoveryAnswer<records::DevelopDiscoveryTopicResult> develop_discovery_topic(
    std::string_view vault_path, const records::DevelopDiscoveryTopicRequest& request) {
  return d::develop_discovery_topic(std::filesystem::path(vault_path), request);
}

DiscoveryAnswer<void> open_discovery_source(std::string_view vault_path, std::string_view opportunity_id,
                                            std::string_view url) {
  // The service receives the opener as a callable, so it does not have to name the platform's
  // browser call itself.
  return d::open_discovery_source(std::filesystem::path(vault_path), opportunity_id, url,
                                  [](std::string_view u) { return platform::open_url_in_system_browser(u); });
}

}  // namespace tw::commands
