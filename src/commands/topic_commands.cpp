/*
 * Connects the commands on themes, topics, target contexts and inspirations to the topic services.
 * Each function builds a filesystem path from the vault text, makes one call and returns that
 * value or error as it comes, keeping nothing between calls. All four kinds of record can be
 * listed, read and updated, and all but themes have commands for links. Themes and topics are
 * created from a request, target contexts and inspirations from a source id. The `t::` qualifier
 * is required, since each service has the name of its command, which would otherwise be found
 * first.
 */
#include "commands/topic_commands.hpp"

#include <filesystem>

#include "services/topics/inspiration_service.hpp"
#include "services/topics/link_targets.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/signal_extraction.hpp"
#include "services/topics/target_context_service.hpp"
#include "services/topics/topic_service.hpp"

namespace tw::commands {

namespace fs = std::filesystem;
namespace t = services::topics;

TopicAnswer<std::vector<records::ThemeView>> list_themes(std::string_view vault_path) {
  return t::list_themes(fs::path(vault_path));
}
TopicAnswer<records::ThemeView> get_theme(std::string_view vault_path, std::string_view theme_id) {
  return t::get_theme(fs::path(vault_path), theme_id);
}
// Nothing in the request is looked at here, so any refusal of its contents comes from the service
// as an error.
TopicAnswer<records::ThemeView> create_theme(std::string_view vault_path, const records::CreateThemeRequest& request) {
  return t::create_theme(fs::path(vault_path), request);
}
// No theme id is passed beside the request, so the request itself has to say which theme it
// changes.
TopicAnswer<records::ThemeView> update_theme(std::string_view vault_path, const records::UpdateThemeRequest& request) {
  return t::update_theme(fs::path(vault_path), request);
}

TopicAnswer<std::vector<records::TopicView>> list_topics(std::string_view vault_path) {
  return t::list_topics(fs::path(vault_path));
}
TopicAnswer<records::TopicView> get_topic(std::string_view vault_path, std::string_view topic_id) {
  return t::get_topic(fs::path(vault_path), topic_id);
}
TopicAnswer<records::TopicView> create_topic(std::string_view vault_path, const records::CreateTopicRequest& request) {
  return t::create_topic(fs::path(vault_path), request);
}
TopicAnswer<records::TopicView> update_topic(std::string_view vault_path, const records::UpdateTopicRequest& request) {
  return t::update_topic(fs::path(vault_path), request);
}
// The link is named by topic, kind and target together. Both ids are string views, so swapping
// them still compiles; keep the order of topic first and target last.
TopicAnswer<records::TopicRelationshipResult> add_topic_relationship(std::string_view vault_path, std::string_view topic_id,
                                                                records::TopicRelationKind kind,
                                                                std::string_view target_id) {
  return t::add_topic_relationship(fs::path(vault_path), topic_id, kind, target_id);
}
// Takes the same values as adding, so a link is named for removal just as it was when added.
TopicAnswer<records::TopicRelationshipResult> remove_topic_relationship(std::string_view vault_path,
                                                                   std::string_view topic_id,
                                                                   records::TopicRelationKind kind,
                                                                   std::string_view target_id) {
  return t::remove_topic_relationship(fs::path(vault_path), topic_id, kind, target_id);
}
// Gets a kind but no topic id, so the answer cannot depend on the topic a caller is working on,
// nor leave out the targets already linked to it.
TopicAnswer<std::vector<records::TopicLinkTargetView>> list_topic_link_targets(std::string_view vault_path,
                                                                          records::TopicRelationKind kind) {
  return t::list_topic_link_targets(fs::path(vault_path), kind);
}

TopicAnswer<std::vector<records::TargetContextView>> list_target_contexts(std::string_view vault_path) {
  return t::list_target_contexts(fs::path(vault_path));
}
// Here `target_id` is the id of the target context itself. In the relationship commands below, the
// same name stands for the record at the other end of the link.
TopicAnswer<records::TargetContextView> get_target_context(std::string_view vault_path, std::string_view target_id) {
  return t::get_target_context(fs::path(vault_path), target_id);
}
TopicAnswer<records::TargetContextView> update_target_context(std::string_view vault_path,
                                                         const records::UpdateTargetContextRequest& request) {
  return t::update_target_context(fs::path(vault_path), request);
}
// Answers a result type of its own and not the `TargetContextView` that reading and updating give,
// so a caller cannot treat the two alike.
TopicAnswer<records::TargetContextCreatedResult> create_target_context_from_source(std::string_view vault_path,
                                                                              std::string_view source_id) {
  return t::create_target_context_from_source(fs::path(vault_path), source_id);
}
// Works on a target context and not on a source: pass the id of the context, not the source id it
// was created from. Creating a context does not call this command, so a caller that wants it run
// asks for it separately.
TopicAnswer<records::TargetContextChangedResult> extract_target_context_signals(std::string_view vault_path,
                                                                           std::string_view target_id) {
  return t::extract_target_context_signals(fs::path(vault_path), target_id);
}
// `target_context_id` is the context that holds the link and `target_id` the linked record. The
// two are as easy to swap as in the topic commands.
TopicAnswer<records::TargetContextRelationshipChange> add_target_context_relationship(
    std::string_view vault_path, std::string_view target_context_id, records::TargetContextRelationKind kind,
    std::string_view target_id) {
  return t::add_target_context_relationship(fs::path(vault_path), target_context_id, kind, target_id);
}
// Answers the same change type as adding, so one piece of caller code can take in both results.
TopicAnswer<records::TargetContextRelationshipChange> remove_target_context_relationship(
    std::string_view vault_path, std::string_view target_context_id, records::TargetContextRelationKind kind,
    std::string_view target_id) {
  return t::remove_target_context_relationship(fs::path(vault_path), target_context_id, kind, target_id);
}
// As with topics, only the kind selects the targets; no target context id is passed on.
TopicAnswer<std::vector<records::TargetContextLinkTargetView>> list_target_context_link_targets(
    std::string_view vault_path, records::TargetContextRelationKind kind) {
  return t::list_target_context_link_targets(fs::path(vault_path), kind);
}

TopicAnswer<std::vector<records::InspirationView>> list_inspirations(std::string_view vault_path) {
  return t::list_inspirations(fs::path(vault_path));
}
TopicAnswer<records::InspirationView> get_inspiration(std::string_view vault_path, std::string_view inspiration_id) {
  return t::get_inspiration(fs::path(vault_path), inspiration_id);
}
// The inspiration to change has to be named inside the request, as no separate id is passed.
TopicAnswer<records::InspirationView> update_inspiration(std::string_view vault_path,
                                                    const records::UpdateInspirationRequest& request) {
  return t::update_inspiration(fs::path(vault_path), request);
}
// Follows the pattern of `create_target_context_from_source`: the source id is all the caller
// supplies, and the answer is a created result instead of the plain view.
TopicAnswer<records::InspirationCreatedResult> create_inspiration_from_source(std::string_view vault_path,
                                                                         std::string_view source_id) {
  return t::create_inspiration_from_source(fs::path(vault_path), source_id);
}
// `inspiration_id` comes first and the record it is linked to last, with the kind between them, in
// the same order as for topics and target contexts.
TopicAnswer<records::InspirationRelationshipChange> add_inspiration_relationship(std::string_view vault_path,
                                                                            std::string_view inspiration_id,
                                                                            records::InspirationRelationKind kind,
                                                                            std::string_view target_id) {
  return t::add_inspiration_relationship(fs::path(vault_path), inspiration_id, kind, target_id);
}
TopicAnswer<records::InspirationRelationshipChange> remove_inspiration_relationship(std::string_view vault_path,
                                                                               std::string_view inspiration_id,
                                                                               records::InspirationRelationKind kind,
                                                                               std::string_view target_id) {
  return t::remove_inspiration_relationship(fs::path(vault_path), inspiration_id, kind, target_id);
}
// Needs no inspiration id, so a caller can ask for the possible targets before it has chosen an
// inspiration.
TopicAnswer<std::vector<records::InspirationLinkTargetView>> list_inspiration_link_targets(
    std::string_view vault_path, records::InspirationRelationKind kind) {
  return t::list_inspiration_link_targets(fs::path(vault_path), kind);
}

}  // namespace tw::commands
