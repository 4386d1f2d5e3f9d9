// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/views/capture_views.hpp"
#include "records/views/source_views.hpp"
#include "records/views/story_views.hpp"
#include "records/views/seed_views.hpp"

// These lines need the full struct and its RecordDecl, hence the view headers above. A record
// listed with TW_JSON_EXTERN_RECORD in one of them needs its line here too.
TW_JSON_INSTANTIATE_RECORD(tw::records::CaptureClassificationResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::SourceListItemView);
TW_JSON_INSTANTIATE_RECORD(tw::records::ImportSourceResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::StorySummaryView);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryImportResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::CandidateListItem);
TW_JSON_INSTANTIATE_RECORD(tw::records::CandidateExtractionResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::GuidedInterviewSummary);
TW_JSON_INSTANTIATE_RECORD(tw::records::RoleListItem);
TW_JSON_INSTANTIATE_RECORD(tw::records::ManualWorkspaceResult);
// The element type comes just before CaptureSourceView, which holds a list of it.
TW_JSON_INSTANTIATE_RECORD(tw::records::CaptureClassification);
TW_JSON_INSTANTIATE_RECORD(tw::records::CaptureSourceView);
TW_JSON_INSTANTIATE_RECORD(tw::records::SeedDevelopmentSummary);
// Names an alias, so what is instantiated is SeedStoryResult with SeedDevelopmentSummary as its
// Development.
TW_JSON_INSTANTIATE_RECORD(tw::records::SeedDevelopmentStoryResult);
