/*
 * Lists the records a link may point to, for three families of links. Each public function picks
 * its SQL by the numeric value of the kind and hands it, with the family's own database opener, to
 * one shared reader, which builds an item from each row in the order of the query. An error while
 * opening, stepping or reading a column ends the call, so the caller gets the whole list or none
 * of it.
 */
#include "services/topics/link_targets.hpp"

#include <array>
#include <string_view>

#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"

namespace tw::services::topics {

namespace fs = std::filesystem;

namespace {

// Indexed by the numeric value of TopicRelationKind, so the entries must stay in the order of the
// enum. The reader takes id, title, summary and status from columns 0 to 3 by position; the '' for
// proof points keeps their status in column 3.
constexpr std::array<std::string_view, 5> topic_queries{
    "SELECT story_id,title,summary,lifecycle_status FROM stories ORDER BY updated_at DESC",
    "SELECT proof_id,statement,'',status FROM proof_points ORDER BY updated_at DESC",
    "SELECT theme_id,name,description,status FROM themes ORDER BY updated_at DESC",
    "SELECT inspiration_id,title,notes,status FROM inspirations ORDER BY updated_at DESC",
    "SELECT target_id,title,notes,status FROM target_contexts ORDER BY updated_at DESC",
};

// The second sort key settles the order of rows that share an updated_at.
constexpr std::array<std::string_view, 3> target_context_queries{
    "SELECT topic_id,title,summary,status FROM topic_candidates ORDER BY updated_at DESC,title",
    "SELECT theme_id,name,description,status FROM themes ORDER BY updated_at DESC,name",
    "SELECT story_id,title,summary,lifecycle_status,maturity FROM stories ORDER BY updated_at DESC,title",
};

constexpr std::array<std::string_view, 2> inspiration_queries{
    "SELECT topic_id,title,summary,status FROM topic_candidates ORDER BY updated_at DESC",
    "SELECT theme_id,name,description,status FROM themes ORDER BY updated_at DESC",
};

template <class Item, class Kind>
Outcome<std::vector<Item>> read_targets(const fs::path& vault_path,
                                        Outcome<sqlite::Connection> (*opener)(const fs::path&), std::string_view sql,
                                        Kind kind, bool joined_status) {
  auto db = TW_TRY(open_checked(vault_path, opener));
  auto s = TW_DB(db.prepare(sql));
  // An empty table gives an empty list, not an error.
  std::vector<Item> items;
  while (TW_DB(s.step())) {
    Item item{kind, TW_TRY(text_column(s, 0)), TW_TRY(text_column(s, 1)), TW_TRY(text_column(s, 2)),
              TW_TRY(text_column(s, 3))};
    // Column 4 exists only in the story query of the target-context family, so the flag must stay
    // false for the other queries.
    if (joined_status) {
      item.status += " \u00b7 ";
      item.status += TW_TRY(text_column(s, 4));
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Outcome<std::vector<records::TopicLinkTargetView>> list_topic_link_targets(const fs::path& vault_path,
                                                                          records::TopicRelationKind kind) {
  return read_targets<records::TopicLinkTargetView>(vault_path, &open_topic_db,
                                                    topic_queries[static_cast<std::size_t>(kind)], kind, false);
}

Outcome<std::vector<records::TargetContextLinkTargetView>> list_target_context_link_targets(
    const fs::path& vault_path, records::TargetContextRelationKind kind) {
  return read_targets<records::TargetContextLinkTargetView>(
      vault_path, &open_target_context_db, target_context_queries[static_cast<std::size_t>(kind)], kind,
      kind == records::TargetContextRelationKind::story);
}

Outcome<std::vector<records::InspirationLinkTargetView>> list_inspiration_link_targets(
    const fs::path& vault_path, records::InspirationRelationKind kind) {
  return read_targets<records::InspirationLinkTargetView>(
      vault_path, &open_inspiration_db, inspiration_queries[static_cast<std::size_t>(kind)], kind, false);
}

}  // namespace tw::services::topics
