#pragma once
// The discovery tables as discovery uses them: the connection, runs and opportunities written
// by a scan, loading one opportunity, discovery's audit rows, and the list, dismiss and
// open-source commands.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "records/discovery/discovery_records.hpp"
#include "services/discovery/opportunity_qualification.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::discovery {

template <class T = void>
using Outcome = std::expected<T, AppError>;

// `data/tellwick.sqlite` of the vault, foreign keys on, busy timeout 5 s; no vault check.
Outcome<sqlite::Connection> open_discovery_connection(const std::filesystem::path& vault_path);

struct DiscoveryRunRow {
  std::string run_id;
  std::string focus_text;
  std::string external_query;
  std::string freshness;
  std::int64_t requested_count = 0;
  std::int64_t feedback_examples_used = 0;
  std::string created_at;
};

Outcome<> insert_seeded_discovery_run(sqlite::Connection& connection, const DiscoveryRunRow& run);
Outcome<> insert_discovery_opportunity(sqlite::Connection& connection, const QualifiedOpportunity& opportunity,
                                       std::int64_t rank_position);
Outcome<records::DiscoveryOpportunityView> load_discovery_opportunity(sqlite::Connection& connection,
                                                                      std::string_view opportunity_id);
// Record type "discovery_opportunity", actor "user"; details written compactly.
Outcome<> record_discovery_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                       std::string_view opportunity_id, const nlohmann::json& details);

// "Discovery opportunity {id} was not found."
AppError opportunity_not_found(std::string_view opportunity_id);

// Absent: 20; 0 lists 1, above 100 lists 100. Newest run first, best rank first.
Outcome<std::vector<records::DiscoveryOpportunityView>> list_discovery_opportunities(
    const std::filesystem::path& vault_path, std::optional<std::uint64_t> limit);
Outcome<records::DiscoveryOpportunityView> dismiss_discovery_opportunity(const std::filesystem::path& vault_path,
                                                                         std::string_view opportunity_id);

// Opens the URL in the browser: failure is the user-facing sentence.
using UrlOpener = std::function<std::expected<void, std::string>(std::string_view)>;
// Only an http(s) URL byte-equal to one of the opportunity's stored sources reaches the opener.
Outcome<> open_discovery_source(const std::filesystem::path& vault_path, std::string_view opportunity_id,
                                std::string_view url, const UrlOpener& opener);

}  // namespace tw::services::discovery
