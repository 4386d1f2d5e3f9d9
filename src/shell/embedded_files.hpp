#pragma once
// The front-end files compiled into the program, as one Brotli stream each.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::shell {

struct EmbeddedFile {
    std::string_view path;      // served path, beginning with "/"
    std::string_view stored;    // the Brotli stream, in place in the program image
    std::size_t plain_size;     // bytes once decoded
};

struct ServedFile {
    std::string bytes;
    std::string_view media_type;
};

// The media type by the extension of a served path (ASCII case ignored).
std::string_view media_type_for(std::string_view path);

// Decodes one stored stream; refuses a stream that does not decode to exactly
// expected_size bytes, so a damaged table never serves a cut file.
std::expected<std::string, std::string> brotli_decode(std::string_view stored, std::size_t expected_size);

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

    std::span<const EmbeddedFile> files() const { return files_; }
    const EmbeddedFile* find(std::string_view path) const;

    enum class ServeError { not_found, damaged };

    // Exact-path lookup and decoding.
    std::expected<ServedFile, ServeError> serve(std::string_view path) const;

private:
    std::span<const EmbeddedFile> files_;
};

}  // namespace tw::shell
