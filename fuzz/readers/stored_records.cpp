/*
 * Collects the readers for stored data in one constant array and exposes it as a span of Reader.
 * Single records go through record_reader, which needs only the type, while the three list entries
 * go through type_reader with a vector type and an explicit label. That label is a plain string
 * the compiler does not check against the type, so renaming a view means changing both by hand.
 */
#include "readers/record_readers.hpp"

#include <vector>

#include "records/candidate/story_candidate.hpp"
#include "records/discovery/discovery_stored_views.hpp"
#include "records/edit_learning/edit_pair_provenance.hpp"
#include "records/inspiration/inspiration_excerpt_view.hpp"
#include "records/interview/interview_session.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/publication/performance_metrics.hpp"
#include "records/role/role_record.hpp"
#include "records/seed/seed_development_session.hpp"
#include "records/source/line_marks_record.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"
#include "records/vault/audit_details.hpp"
#include "records/vault/journal.hpp"
#include "records/vault/app_preferences.hpp"
#include "records/vault/vault_document.hpp"
#include "support/record_fuzz.hpp"

namespace tw::fuzz {
namespace {

namespace r = tw::records;

// One entry per stored record; a list column reads as the vector of its record.
const Reader readers[] = {
    record_reader<r::VaultDocument>(),
    record_reader<r::AppPreferences>(),
    record_reader<r::ActiveOperation>(),
    record_reader<r::OperationMetric>(),
    record_reader<r::SourceDocument>(),
    record_reader<r::LineMarksRecord>(),
    record_reader<r::RoleRecord>(),
    record_reader<r::StoryCandidate>(),
    record_reader<r::StoryRecord>(),
    record_reader<r::InterviewSession>(),
    record_reader<r::SeedDevelopmentSession>(),
    record_reader<r::PrivateEntityRegistry>(),
    record_reader<r::EntityReviewItem>(),
    record_reader<r::PublicationDetails>(),
    record_reader<r::PerformanceDetails>(),
    record_reader<r::DecisionAuditDetails>(),
    record_reader<r::PerformanceMetrics>(),
    record_reader<r::EditPairProvenanceView>(),
    type_reader<std::vector<r::InspirationExcerptView>>("InspirationExcerptView list"),
    type_reader<std::vector<r::DiscoveryMatchView>>("DiscoveryMatchView list"),
    type_reader<std::vector<r::DiscoverySourceView>>("DiscoverySourceView list"),
};

}  // namespace

// Callers get a view of the array itself, here 21 elements: 18 single records followed by 3 lists.
// Const elements mean a caller can't alter the table through the span. Inserting an entry in the
// middle shifts the index of those after it, which matters to code that picks a reader by
// position.
std::span<const Reader> stored_record_readers() { return readers; }

}  // namespace tw::fuzz
