#pragma once
// Enumerations read from command arguments whose record families are not in this build yet.
// Each moves to its family's records header once that exists.
#include <array>
#include <string_view>
#include <utility>

#include "records/source/capture_role.hpp"

namespace tw::lib {

using CaptureRole = tw::records::CaptureRole;

}  // namespace tw::lib
