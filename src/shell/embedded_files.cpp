/*
 * Serves front-end files that are stored Brotli-compressed. AssetTable::serve finds the entry by
 * its exact path, decodes it to the size recorded with it, and adds a media type derived from the
 * file extension. Each request decodes afresh, since no decoded copy is kept.
 */
#include "shell/embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

namespace tw::shell {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Looks only at the last extension of the last path segment, in any letter case: "/js/app.min.JS"
// gives ".js" and so "text/javascript". An unknown or missing extension falls back to
// "application/octet-stream".
std::string_view media_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    // The directory part is removed first, so that the dot in "/v1.2/readme" is not taken for the
    // start of an extension.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string ext = lower_ascii(name.substr(dot));
    for (const auto& [suffix, type] : types) {
        if (ext == suffix) return type;
    }
    return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decode(std::string_view stored, std::size_t expected_size) {
    // The deleter frees the decoder state on each return path below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::unexpected(std::string("out of memory"));

    // The output buffer has exactly the recorded size and the decoder is called once, so a size
    // that does not match shows up in the result instead of growing the buffer.
    std::string out(expected_size, '\0');
    std::size_t avail_in = stored.size();
    auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::size_t avail_out = out.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Success alone is not enough: remaining output space means the file is shorter than
            // recorded, and remaining input means bytes follow the end of the compressed stream.
            if (avail_out != 0 || avail_in != 0) {
                return std::unexpected(std::string("stored file does not match its recorded size"));
            }
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            return std::unexpected(std::string("stored file is larger than its recorded size"));
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return std::unexpected(std::string("stored file is truncated"));
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::unexpected(
                std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
    }
}

// Returns null when no entry has this exact path; build_app_context uses that to check the start
// page.
const EmbeddedFile* AssetTable::find(std::string_view path) const {
    const auto it = std::ranges::find(files_, path, &EmbeddedFile::path);
    return it == files_.end() ? nullptr : &*it;
}

std::expected<ServedFile, AssetTable::ServeError> AssetTable::serve(std::string_view path) const {
    const EmbeddedFile* file = find(path);
    if (file == nullptr) return std::unexpected(ServeError::not_found);
    auto bytes = brotli_decode(file->stored, file->plain_size);
    // The decoder's error text is dropped here; the caller learns only that the entry exists but
    // could not be decoded, as distinct from not_found.
    if (!bytes) return std::unexpected(ServeError::damaged);
    return ServedFile{std::move(*bytes), media_type_for(file->path)};
}

}  // namespace tw::shell
