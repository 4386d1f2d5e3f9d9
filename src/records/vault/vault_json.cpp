// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/vault/audit_details.hpp"
#include "records/vault/journal.hpp"
#include "records/vault/app_preferences.hpp"
#include "records/vault/vault_document.hpp"

// The audit bodies of audit_details.hpp. Each line in this list answers one TW_JSON_EXTERN_RECORD
// in a header included above.
TW_JSON_INSTANTIATE_RECORD(tw::records::PublicationDetails);
TW_JSON_INSTANTIATE_RECORD(tw::records::PerformanceDetails);
TW_JSON_INSTANTIATE_RECORD(tw::records::DecisionAuditDetails);
// The journal records, with the snapshot that nests the other two.
TW_JSON_INSTANTIATE_RECORD(tw::records::ActiveOperation);
TW_JSON_INSTANTIATE_RECORD(tw::records::OperationMetric);
TW_JSON_INSTANTIATE_RECORD(tw::records::PerformanceSnapshot);
// The preferences file and its provider view.
TW_JSON_INSTANTIATE_RECORD(tw::records::AppPreferences);
TW_JSON_INSTANTIATE_RECORD(tw::records::ProviderSettingsView);
// The vault document with its nested parts, its version probe and the summary.
TW_JSON_INSTANTIATE_RECORD(tw::records::VaultPrivacy);
TW_JSON_INSTANTIATE_RECORD(tw::records::VaultFeatures);
TW_JSON_INSTANTIATE_RECORD(tw::records::VaultDocument);
TW_JSON_INSTANTIATE_RECORD(tw::records::VaultDocumentFormat);
TW_JSON_INSTANTIATE_RECORD(tw::records::VaultSummary);
