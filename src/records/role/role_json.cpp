// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/role/role_record.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::RoleRecord);
