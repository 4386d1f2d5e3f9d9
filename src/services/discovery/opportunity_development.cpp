/*
 * Turns a stored discovery opportunity into lasting records in two stages: first a source row with
 * an Inspiration built on it, then a Topic related to that Inspiration and to the records the
 * opportunity matched. The second stage calls the first, so a Topic gets its Inspiration whether
 * or not one was saved before. Both stages load the opportunity first and answer from the ids
 * stored on it when the work is already done. The opportunity row is updated last, in one write
 * scope with its audit event, because the ids it records come from the earlier steps.
 */
#include "services/discovery/opportunity_development.hpp"

#include <openssl/evp.h>

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/hex.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/topics/inspiration_service.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/topic_service.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

// The buffer has room for the largest digest OpenSSL produces, while SHA-256 fills only 32 bytes.
// The hex text is therefore built from the reported length, not from the whole array.
Outcome<std::string> sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    return std::unexpected(AppError::io("SHA-256 digest failed"));
  return lower_hex(std::span<const unsigned char>(digest.data(), length));
}

// Translates the kind text of a match into the relation a Topic can hold. Any other text gives
// nullopt, which develop_discovery_topic skips instead of treating as an error.
std::optional<records::TopicRelationKind> match_relation(std::string_view kind) {
  if (kind == "story") return records::TopicRelationKind::story;
  if (kind == "proof_point") return records::TopicRelationKind::proof_point;
  if (kind == "theme") return records::TopicRelationKind::theme;
  if (kind == "target_context") return records::TopicRelationKind::target_context;
  return std::nullopt;
}

}  // namespace

// The separators are written even around an empty part: title "A", no description and URL "u" give
// "A", four line feeds and "u", six characters in all. The hash, byte size and character count of
// the stored source are taken from exactly this text, so a change here changes all three.
std::string discovery_saved_text(const records::DiscoverySourceView& source) {
  return source.title + "\n\n" + source.description + "\n\n" + source.url;
}

// Runs in three steps: insert the source row, let the topics service create and fill the
// Inspiration, then write the Inspiration id back to the opportunity. The opportunity is read into
// a variable outside the first block because the later steps still need its texts and sources
// after that connection is gone.
Outcome<std::string> save_opportunity_as_inspiration(const std::filesystem::path& vault_path,
                                                     std::string_view opportunity_id) {
  TW_CHECK(open_canonical_store(vault_path));
  records::DiscoveryOpportunityView opportunity;
  std::string source_id;
  {
    auto connection = TW_TRY(open_discovery_connection(vault_path));
    opportunity = TW_TRY(load_discovery_opportunity(connection, opportunity_id));
    // This return makes a repeated call harmless: it comes before the first write, so no second
    // source or Inspiration is created for an opportunity that already has one.
    if (opportunity.inspiration_id) return *opportunity.inspiration_id;
    // The code below takes the front of the source list, both here and after the block, so an
    // empty list has to be refused before anything is written.
    if (opportunity.sources.empty()) {
      return std::unexpected(
          AppError(ErrorKind::InvalidVault, "A discovery opportunity needs at least one external source."));
    }
    const auto& first = opportunity.sources.front();
    source_id = new_id("source_");
    const std::string at = now_rfc3339();
    const std::string text = discovery_saved_text(first);
    const std::string digest = TW_TRY(sha256_hex(text));
    // characterCount is in code points, while the byte_size bound below is in bytes. For UTF-8
    // text "é" that is 1 against 2.
    const nlohmann::json extraction{{"characterCount", ::tw::code_point_count(text)},
                                    {"error", nullptr},
                                    {"extractorVersion", "discovery-search-v1"},
                                    {"status", "complete"},
                                    {"textPath", nullptr},
                                    {"warnings", nlohmann::json::array()}};
    // The privacy record states that no scan took place: the status is unavailable, and the scan
    // version and time are null.
    const nlohmann::json privacy{{"reviewItemIds", nlohmann::json::array()},
                                 {"scanVersion", nullptr},
                                 {"scannedAt", nullptr},
                                 {"status", "unavailable"}};
    // Keeps the way back from the source row to the opportunity and the public URL it came from.
    const nlohmann::json provenance{{"creationActor", "system"},
                                    {"discoveryOpportunityId", opportunity.opportunity_id},
                                    {"importMethod", "discovery_search"},
                                    {"sourceUrl", first.url}};
    // The text itself lives in captured_text, so the stored path and original file name stay empty
    // and textPath is null. Parameter 5 is used twice, which gives a new row equal import and
    // update times.
    auto st = TW_DB(connection.prepare(
        "INSERT INTO sources (source_id,source_type,display_name,stored_path,original_file_name,media_type,byte_size,"
        "content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,provenance_json,tags_json,"
        "revision,source_origin,captured_text) VALUES (?1,'other',?2,'','','text/plain',?3,?4,'active',?5,?5,?6,?7,"
        "?8,'[]',1,'discovery_external',?9)"));
    TW_DB_CHECK(st.bind_text(1, source_id));
    TW_DB_CHECK(st.bind_text(2, opportunity.title));
    TW_DB_CHECK(st.bind_int64(3, static_cast<std::int64_t>(text.size())));
    TW_DB_CHECK(st.bind_text(4, digest));
    TW_DB_CHECK(st.bind_text(5, at));
    TW_DB_CHECK(st.bind_text(6, json::write_value_compact(extraction)));
    TW_DB_CHECK(st.bind_text(7, json::write_value_compact(privacy)));
    TW_DB_CHECK(st.bind_text(8, json::write_value_compact(provenance)));
    TW_DB_CHECK(st.bind_text(9, text));
    TW_DB_CHECK(st.run());
  }

  // Works from the row inserted above, so the insert must have succeeded first. The Inspiration it
  // returns is then overwritten field by field with what the opportunity already knows.
  const auto created = TW_TRY(topics::create_inspiration_from_source(vault_path, source_id));
  // The earlier reference of this name ended with its block. The list is known to be non-empty,
  // since the check above returned otherwise.
  const auto& first = opportunity.sources.front();
  records::UpdateInspirationRequest update;
  update.inspiration_id = created.inspiration.inspiration_id;
  update.title = opportunity.title;
  update.lifecycle = records::InspirationLifecycle::saved;
  update.summary = opportunity.summary;
  update.why_interesting = opportunity.why_now;
  for (const auto& match : opportunity.theme_matches) update.concepts.push_back(match.label);
  update.counterpoints = opportunity.concerns;
  update.notes = "Saved from discovery opportunity " + opportunity.opportunity_id +
                 ". External material remains context, not evidence.";
  update.source_url = first.url;
  update.source_title = first.title;
  update.source_published_at = first.age;
  const auto updated = TW_TRY(topics::update_inspiration(vault_path, update));
  const std::string inspiration_id = updated.inspiration_id;

  auto connection = TW_TRY(open_discovery_connection(vault_path));
  // The opportunity's new state and its audit row commit together.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  {
    // An opportunity that already became a Topic keeps that status, so saving the Inspiration
    // cannot move it back to an earlier stage. The Inspiration id and time are written in either
    // case.
    auto st = TW_DB(connection.prepare(
        "UPDATE discovery_opportunities SET inspiration_id=?2,status=CASE WHEN status='topic_created' THEN status "
        "ELSE 'inspiration_saved' END,updated_at=?3 WHERE opportunity_id=?1"));
    TW_DB_CHECK(st.bind_text(1, opportunity_id));
    TW_DB_CHECK(st.bind_text(2, inspiration_id));
    TW_DB_CHECK(st.bind_text(3, now_rfc3339()));
    TW_DB_CHECK(st.run());
  }
  TW_CHECK(record_discovery_audit_event(connection, "discovery_inspiration_saved", opportunity_id,
                                        nlohmann::json{{"inspirationId", inspiration_id}, {"sourceId", source_id}}));
  TW_CHECK(scope.commit());
  return inspiration_id;
}

// Validates the texts, answers an existing result, ensures the Inspiration, creates the Topic with
// its relations, and only then marks the opportunity. The title and summary come from the request,
// not from the opportunity, and are stored trimmed; one made only of white space is refused before
// any record is written.
Outcome<records::DevelopDiscoveryTopicResult> develop_discovery_topic(
    const std::filesystem::path& vault_path, const records::DevelopDiscoveryTopicRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string title(::tw::trim_white_space(request.title));
  if (title.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Topic title cannot be empty."));
  const std::string summary(::tw::trim_white_space(request.summary));
  if (summary.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Topic summary cannot be empty."));
  {
    auto connection = TW_TRY(open_discovery_connection(vault_path));
    const auto opportunity = TW_TRY(load_discovery_opportunity(connection, request.opportunity_id));
    // A stored Topic id ends the call here in either case. With an Inspiration id the pair is
    // returned; without one the lineage is broken, and an error is given instead of creating a
    // second Topic.
    if (opportunity.topic_id) {
      if (opportunity.inspiration_id) return records::DevelopDiscoveryTopicResult{*opportunity.topic_id, *opportunity.inspiration_id};
      return std::unexpected(
          AppError(ErrorKind::InvalidVault, "A discovery-created Topic is missing its Inspiration lineage."));
    }
  }
  const std::string inspiration_id = TW_TRY(save_opportunity_as_inspiration(vault_path, request.opportunity_id));
  records::DiscoveryOpportunityView opportunity;
  {
    auto connection = TW_TRY(open_discovery_connection(vault_path));
    // Loaded after the save, so the matches used for the relations below come from the row as it
    // stands then.
    opportunity = TW_TRY(load_discovery_opportunity(connection, request.opportunity_id));
  }
  records::CreateTopicRequest create;
  create.title = title;
  create.summary = summary;
  create.timing_class = records::TopicTimingClass::timely;
  create.timely_note = "Current external discussion captured through Tellwick discovery.";
  const auto topic = TW_TRY(topics::create_topic(vault_path, create));
  const std::string topic_id = topic.topic_id;
  TW_CHECK(topics::add_topic_relationship(vault_path, topic_id, records::TopicRelationKind::inspiration, inspiration_id));
  // The three lists are handled alike, because the relation follows from the kind of each match
  // and not from the list it is in.
  for (const auto* list : {&opportunity.standing_matches, &opportunity.theme_matches, &opportunity.audience_matches}) {
    for (const auto& match : *list) {
      const auto kind = match_relation(match.kind);
      if (!kind) continue;
      TW_CHECK(topics::add_topic_relationship(vault_path, topic_id, *kind, match.record_id));
    }
  }

  auto connection = TW_TRY(open_discovery_connection(vault_path));
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  {
    // Unlike the update made when saving an Inspiration, this one sets the status without a
    // condition, since a Topic is the later stage.
    auto st = TW_DB(connection.prepare(
        "UPDATE discovery_opportunities SET status='topic_created',topic_id=?2,inspiration_id=?3,updated_at=?4 "
        "WHERE opportunity_id=?1"));
    TW_DB_CHECK(st.bind_text(1, request.opportunity_id));
    TW_DB_CHECK(st.bind_text(2, topic_id));
    TW_DB_CHECK(st.bind_text(3, inspiration_id));
    TW_DB_CHECK(st.bind_text(4, now_rfc3339()));
    TW_DB_CHECK(st.run());
  }
  TW_CHECK(record_discovery_audit_event(connection, "discovery_topic_created", request.opportunity_id,
                                        nlohmann::json{{"inspirationId", inspiration_id},
                                                       {"summaryWasExplicitlyConfirmed", true},
                                                       {"topicId", topic_id}}));
  TW_CHECK(scope.commit());
  return records::DevelopDiscoveryTopicResult{topic_id, inspiration_id};
}

}  // namespace tw::services::discovery
