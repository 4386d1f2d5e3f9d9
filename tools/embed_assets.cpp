// Build-time tool: writes one C++ source holding the front-end files (each as one
// Brotli stream with a 22-bit window) and the configuration documents.
//
//   embed_assets OUT.cpp --assets DIR [--text NAME=FILE]... [--bytes NAME=FILE]...
//
// Files under DIR are recorded under "/" + their path relative to DIR.

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Blob {
    std::string name;   // served path or symbol
    std::string bytes;  // stored bytes
    std::size_t plain_size = 0;
};

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = std::move(buf).str();
    return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& plain, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 1024;
    out.assign(size, '\0');
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                              reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
        return false;
    }
    out.resize(size);
    return true;
}

void write_array(std::ostream& os, const std::string& symbol, const std::string& bytes) {
    os << "alignas(16) const unsigned char " << symbol << "[" << std::max<std::size_t>(bytes.size(), 1) << "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) os << "\n";
        os << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
    }
    if (bytes.empty()) os << "0";
    os << "\n};\n";
}

std::string cpp_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool valid_symbol(const std::string& name) {
    return !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
           std::ranges::all_of(name, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: embed_assets OUT.cpp --assets DIR [--text NAME=FILE]... [--bytes NAME=FILE]...\n";
        return 2;
    }
    const fs::path out_path = argv[1];
    std::vector<Blob> assets;
    std::vector<Blob> named;
    bool have_assets = false;

    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "embed_assets: " << flag << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (flag == "--assets") {
            have_assets = true;
            const fs::path root = value;
            std::error_code ec;
            if (!fs::is_directory(root, ec)) {
                std::cerr << "embed_assets: not a folder: " << value << "\n";
                return 1;
            }
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (!entry.is_regular_file()) continue;
                Blob blob;
                blob.name = "/" + fs::relative(entry.path(), root).generic_string();
                std::string plain;
                if (!read_file(entry.path(), plain) || !compress(plain, blob.bytes)) {
                    std::cerr << "embed_assets: cannot read or compress " << entry.path() << "\n";
                    return 1;
                }
                blob.plain_size = plain.size();
                assets.push_back(std::move(blob));
            }
        } else if (flag == "--text" || flag == "--bytes") {
            const auto eq = value.find('=');
            if (eq == std::string::npos || !valid_symbol(value.substr(0, eq))) {
                std::cerr << "embed_assets: expected NAME=FILE, got " << value << "\n";
                return 2;
            }
            Blob blob;
            blob.name = value.substr(0, eq);
            if (!read_file(value.substr(eq + 1), blob.bytes)) {
                std::cerr << "embed_assets: cannot read " << value.substr(eq + 1) << "\n";
                return 1;
            }
            blob.plain_size = blob.bytes.size();
            named.push_back(std::move(blob));
        } else {
            std::cerr << "embed_assets: unknown option " << flag << "\n";
            return 2;
        }
    }
    if (!have_assets) {
        std::cerr << "embed_assets: --assets is required\n";
        return 2;
    }
    std::ranges::sort(assets, {}, &Blob::name);

    std::ostringstream os;
    os << "// Generated at build time by embed_assets. Do not edit.\n"
          "#include \"shell/generated_data.hpp\"\n\n"
          "namespace tw::shell::generated {\nnamespace {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) write_array(os, "asset_" + std::to_string(i), assets[i].bytes);
    for (const auto& blob : named) write_array(os, "named_" + blob.name, blob.bytes);
    os << "\nconst EmbeddedFile table[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        os << "    {" << cpp_string(assets[i].name) << ", {reinterpret_cast<const char*>(asset_" << i << "), "
           << assets[i].bytes.size() << "}, " << assets[i].plain_size << "},\n";
    }
    if (assets.empty()) os << "    {},\n";
    os << "};\n}  // namespace\n\n";
    os << "std::span<const EmbeddedFile> front_end_files() { return {table, " << assets.size() << "}; }\n";
    for (const auto& blob : named) {
        os << "std::string_view " << blob.name << "() { return {reinterpret_cast<const char*>(named_"
           << blob.name << "), " << blob.bytes.size() << "}; }\n";
    }
    os << "\n}  // namespace tw::shell::generated\n";

    // Write beside the target and move into place, so a failed run never leaves half a source.
    const fs::path tmp = out_path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << os.str();
        if (!out) {
            std::cerr << "embed_assets: cannot write " << tmp << "\n";
            return 1;
        }
    }
    std::error_code ec;
    fs::rename(tmp, out_path, ec);
    if (ec) {
        std::cerr << "embed_assets: cannot move " << tmp << " into place: " << ec.message() << "\n";
        return 1;
    }
    // What each file costs in the program, and the script and style total that is kept small.
    std::size_t code_stored = 0;
    for (const auto& a : assets) {
        std::cout << "embedded " << a.name << ": " << a.bytes.size() << " bytes stored, " << a.plain_size
                  << " decoded\n";
        if (a.name.ends_with(".js") || a.name.ends_with(".css")) code_stored += a.bytes.size();
    }
    std::cout << "embedded JS and CSS: " << code_stored << " bytes stored\n";
    return 0;
}
