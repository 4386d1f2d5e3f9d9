/*
 * Offers the calls by which a caller reads, creates, edits and links these records in a vault. To
 * make a link, a caller can ask the link-target list for a kind and then pass a chosen target with
 * that same kind to the matching add command. Topics, target contexts and inspirations each have
 * their own kind and result types, so a choice made for one does not carry over to another. The
 * text behind the path and id views must stay valid until the call returns.
 */
#pragma once
// Command functions of themes, topics, target contexts and inspirations. Each takes its
// arguments already read and answers its view or the application error.

#include <expected>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/inspiration/inspiration_requests.hpp"
#include "records/inspiration/inspiration_views.hpp"
#include "records/target_context/target_context_requests.hpp"
#include "records/target_context/target_context_views.hpp"
#include "records/topics/topic_requests.hpp"
#include "records/topics/topic_views.hpp"

namespace tw::commands {

// An answer holds either the value or an `AppError`, so test it before reading the value. As an
// alias it names the same type as `std::expected<T, AppError>`, and such answers can be passed on
// without conversion.
template <class T>
using TopicAnswer = std::expected<T, AppError>;

TopicAnswer<std::vector<records::ThemeView>> list_themes(std::string_view vault_path);
TopicAnswer<records::ThemeView> get_theme(std::string_view vault_path, std::string_view theme_id);
// Answers the same view type as `get_theme`, so a caller can show the new theme from this result.
TopicAnswer<records::ThemeView> create_theme(std::string_view vault_path, const records::CreateThemeRequest& request);
TopicAnswer<records::ThemeView> update_theme(std::string_view vault_path, const records::UpdateThemeRequest& request);

TopicAnswer<std::vector<records::TopicView>> list_topics(std::string_view vault_path);
TopicAnswer<records::TopicView> get_topic(std::string_view vault_path, std::string_view topic_id);
TopicAnswer<records::TopicView> create_topic(std::string_view vault_path, const records::CreateTopicRequest& request);
TopicAnswer<records::TopicView> update_topic(std::string_view vault_path, const records::UpdateTopicRequest& request);
// The answer is a relationship result and not a bare `TopicView`, unlike that of `update_topic`.
TopicAnswer<records::TopicRelationshipResult> add_topic_relationship(std::string_view vault_path, std::string_view topic_id,
                                                                records::TopicRelationKind kind,
                                                                std::string_view target_id);
// The kind is needed as well as the two ids, so the caller has to keep the kind of each link it
// shows.
TopicAnswer<records::TopicRelationshipResult> remove_topic_relationship(std::string_view vault_path,
                                                                   std::string_view topic_id,
                                                                   records::TopicRelationKind kind,
                                                                   std::string_view target_id);
// The kind given here should be the one later passed to `add_topic_relationship`, as the targets
// are listed for that kind.
TopicAnswer<std::vector<records::TopicLinkTargetView>> list_topic_link_targets(std::string_view vault_path,
                                                                          records::TopicRelationKind kind);

TopicAnswer<std::vector<records::TargetContextView>> list_target_contexts(std::string_view vault_path);
// `target_id` names the target context to read, not a record linked to it.
TopicAnswer<records::TargetContextView> get_target_context(std::string_view vault_path, std::string_view target_id);
TopicAnswer<records::TargetContextView> update_target_context(std::string_view vault_path,
                                                         const records::UpdateTargetContextRequest& request);
// There is no create command that takes a request for this record, so a source has to be there
// first and its id is the starting point.
TopicAnswer<records::TargetContextCreatedResult> create_target_context_from_source(std::string_view vault_path,
                                                                              std::string_view source_id);
// Answers a changed result, a different type from the created result above, so the two need
// separate handling.
TopicAnswer<records::TargetContextChangedResult> extract_target_context_signals(std::string_view vault_path,
                                                                           std::string_view target_id);
// Takes a `TargetContextRelationKind`, which is not the kind type of the topic or inspiration
// commands.
TopicAnswer<records::TargetContextRelationshipChange> add_target_context_relationship(
    std::string_view vault_path, std::string_view target_context_id, records::TargetContextRelationKind kind,
    std::string_view target_id);
TopicAnswer<records::TargetContextRelationshipChange> remove_target_context_relationship(
    std::string_view vault_path, std::string_view target_context_id, records::TargetContextRelationKind kind,
    std::string_view target_id);
TopicAnswer<std::vector<records::TargetContextLinkTargetView>> list_target_context_link_targets(
    std::string_view vault_path, records::TargetContextRelationKind kind);

TopicAnswer<std::vector<records::InspirationView>> list_inspirations(std::string_view vault_path);
TopicAnswer<records::InspirationView> get_inspiration(std::string_view vault_path, std::string_view inspiration_id);
// The edit travels in the request, and the answer is the same view type as `get_inspiration`, so a
// caller can replace the view it holds.
TopicAnswer<records::InspirationView> update_inspiration(std::string_view vault_path,
                                                    const records::UpdateInspirationRequest& request);
// Like a target context, an inspiration is created here from a source id and not from a request.
TopicAnswer<records::InspirationCreatedResult> create_inspiration_from_source(std::string_view vault_path,
                                                                         std::string_view source_id);
TopicAnswer<records::InspirationRelationshipChange> add_inspiration_relationship(std::string_view vault_path,
                                                                            std::string_view inspiration_id,
                                                                            records::InspirationRelationKind kind,
                                                                            std::string_view target_id);
// Adding and removing share the type `InspirationRelationshipChange`, so the type alone does not
// tell a caller which of the two was done.
TopicAnswer<records::InspirationRelationshipChange> remove_inspiration_relationship(std::string_view vault_path,
                                                                               std::string_view inspiration_id,
                                                                               records::InspirationRelationKind kind,
                                                                               std::string_view target_id);
TopicAnswer<std::vector<records::InspirationLinkTargetView>> list_inspiration_link_targets(
    std::string_view vault_path, records::InspirationRelationKind kind);

}  // namespace tw::commands
