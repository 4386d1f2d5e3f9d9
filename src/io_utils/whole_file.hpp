#pragma once
// The one whole-file reader: an open file read straight into one string.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>

namespace tw::io {

// The rest of the open file `fd`, read into a string with room for `expected_size` bytes and
// one more, so its end shows without a second buffer or a copy (the file's own size when none
// is given). A file that holds more than `limit` bytes stops the read with EFBIG, before more
// than one byte past the limit is held; a failed read gives its errno.
std::expected<std::string, int> read_open_file(int fd, std::optional<std::uint64_t> expected_size = std::nullopt,
                                               std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace tw::io
