#pragma once
// Keeping an opportunity as an external Inspiration (its first source becomes a stored source of
// its own origin) and developing it into a timely Topic linked to that Inspiration and to the
// user's matched records. Public material stays context, never evidence.

#include <filesystem>
#include <string>
#include <string_view>

#include "records/discovery/discovery_records.hpp"
#include "services/discovery/opportunity_store.hpp"

namespace tw::services::discovery {

// The text stored for the first source: title, description and URL joined by blank lines.
std::string discovery_saved_text(const records::DiscoverySourceView& source);

// The opportunity's Inspiration id; an opportunity that has one answers it and writes nothing.
Outcome<std::string> save_opportunity_as_inspiration(const std::filesystem::path& vault_path,
                                                     std::string_view opportunity_id);

// A repeated development answers the stored pair and writes nothing.
Outcome<records::DevelopDiscoveryTopicResult> develop_discovery_topic(
    const std::filesystem::path& vault_path, const records::DevelopDiscoveryTopicRequest& request);

}  // namespace tw::services::discovery
