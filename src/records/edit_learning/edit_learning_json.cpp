// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/edit_learning/edit_learning_records.hpp"
#include "records/edit_learning/edit_pair_provenance.hpp"

// Each record that the two headers declare extern has its line here, nested ones such as
// EditChangeView included. A new record needs both lines; with the extern one alone its reader and
// writer would not link.
TW_JSON_INSTANTIATE_RECORD(tw::records::DecideEditLearningProposalRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::EditChangeView);
TW_JSON_INSTANTIATE_RECORD(tw::records::EditObservationView);
TW_JSON_INSTANTIATE_RECORD(tw::records::EditLearningProposalView);
TW_JSON_INSTANTIATE_RECORD(tw::records::EditLearningAnalysisView);
TW_JSON_INSTANTIATE_RECORD(tw::records::EditLearningDecisionView);
TW_JSON_INSTANTIATE_RECORD(tw::records::EditPairProvenanceView);
