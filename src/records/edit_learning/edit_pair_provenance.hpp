#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// One parent and child revision of a post. Travels in requests, views and the stored
// decision body; the stored body may hold its keys in byte order, which reads the same.
struct EditPairProvenanceView {
  std::string post_id;
  std::string parent_revision_id;
  std::string child_revision_id;

  bool operator==(const EditPairProvenanceView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::EditPairProvenanceView> {
  using R = tw::records::EditPairProvenanceView;
  static constexpr std::string_view name = "EditPairProvenanceView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("postId", &R::post_id),
      field("parentRevisionId", &R::parent_revision_id),
      field("childRevisionId", &R::child_revision_id));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::EditPairProvenanceView);
