#pragma once
// The one whole-file reader: an open file read straight into one string.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tw::io {

// The rest of the open file `fd`, read into a string with room for `expected_size` bytes and
// one more, so its end shows without a second buffer or a copy (the file's own size when none
// is given). A file that holds more than `limit` bytes stops the read with EFBIG, before more
// than one byte past the limit is held; a failed read gives its errno. The file is read at most
// 1 MiB at a time, and `on_piece`, when given, sees all bytes read so far after each piece
// (while the newest are still in the cache).
std::expected<std::string, int> read_open_file(int fd, std::optional<std::uint64_t> expected_size = std::nullopt,
                                               std::uint64_t limit = std::numeric_limits<std::uint64_t>::max(),
                                               const std::function<void(std::string_view)>& on_piece = {});

}  // namespace tw::io
