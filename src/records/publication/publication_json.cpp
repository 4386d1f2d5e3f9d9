// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/publication/performance_metrics.hpp"
#include "records/publication/publication_records.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::PerformanceMetrics);
TW_JSON_INSTANTIATE_RECORD(tw::records::MarkPostPublishedRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::RecordPostPerformanceRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::PublicationView);
TW_JSON_INSTANTIATE_RECORD(tw::records::PerformanceRecordView);
TW_JSON_INSTANTIATE_RECORD(tw::records::FeedbackInsightView);
TW_JSON_INSTANTIATE_RECORD(tw::records::FeedbackSnapshotView);
