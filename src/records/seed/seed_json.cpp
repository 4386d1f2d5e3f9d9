// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/seed/seed_development_session.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::SeedDevelopmentSession);
