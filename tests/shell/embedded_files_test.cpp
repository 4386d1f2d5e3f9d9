/*
 * Holds the built-in front end to account, from its stored Brotli streams to what AssetTable
 * serves. The generated list goes into a table, its paths are sorted by media type, and the names
 * found there are then looked up inside the served page and style sheet, so a build whose parts
 * name each other wrongly fails. Other tests feed brotli_decode with streams made on the spot,
 * with sizes that match or miss, and look at the error a path gets.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "shell/embedded_files.hpp"
#include "shell/generated_data.hpp"

namespace tw::shell {
namespace {

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string base_name(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

TEST(EmbeddedFiles, HoldsTheStartPageOneScriptOneStyleSheetAndOneLogo) {
    const AssetTable table(generated::front_end_files());
    ASSERT_EQ(table.files().size(), 4u);
    std::vector<std::string> scripts, sheets, images;
    for (const auto& f : table.files()) {
        ASSERT_TRUE(f.path.starts_with("/")) << f.path;
        const auto type = media_type_for(f.path);
        if (type == "text/javascript") scripts.emplace_back(f.path);
        if (type == "text/css") sheets.emplace_back(f.path);
        if (type.starts_with("image/")) images.emplace_back(f.path);
    }
    // These counts must stop the test when wrong, since element 0 of each list is read below.
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(scripts[0].starts_with("/assets/"));
    EXPECT_TRUE(sheets[0].starts_with("/assets/"));

    // The page names the exact script and style sheet; the style sheet names the logo.
    const auto page = table.serve("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->media_type, "text/html");
    EXPECT_NE(page->bytes.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page->bytes.find("<title>Tellwick</title>"), std::string::npos);
    EXPECT_NE(page->bytes.find("id=\"root\""), std::string::npos);
    EXPECT_NE(page->bytes.find("class=\"legal-notice\""), std::string::npos);
    // The style sheet and then the script are loaded once the start-up markup has painted,
    // named by the page's loader; the start-up screen's own rules are in the page.
    EXPECT_NE(page->bytes.find("href: \"" + sheets[0] + "\""), std::string::npos);
    EXPECT_NE(page->bytes.find("import(\"" + scripts[0] + "\")"), std::string::npos);
    EXPECT_NE(page->bytes.find("<style>"), std::string::npos);
    EXPECT_NE(page->bytes.find(".busy-layer{"), std::string::npos);
    EXPECT_EQ(page->bytes.find("Content-Security-Policy"), std::string::npos);
    const auto sheet = table.serve(sheets[0]);
    ASSERT_TRUE(sheet.has_value());
    // The sheet is searched for the bare file name, so a relative or an absolute link to the logo
    // both pass.
    EXPECT_NE(sheet->bytes.find(base_name(images[0])), std::string::npos);
    EXPECT_NE(sheet->bytes.find(".legal-notice"), std::string::npos);
}

TEST(EmbeddedFiles, EveryStoredStreamDecodesToItsRecordedSize) {
    for (const auto& f : generated::front_end_files()) {
        const auto plain = brotli_decode(f.stored, f.plain_size);
        ASSERT_TRUE(plain.has_value()) << f.path << ": " << plain.error();
        EXPECT_EQ(plain->size(), f.plain_size) << f.path;
        EXPECT_GT(f.plain_size, 0u) << f.path;
    }
}

TEST(EmbeddedFiles, UnknownPathsAreNotServed) {
    const AssetTable table(generated::front_end_files());
    // The lookup is exact: a bare slash is not turned into the start page, letter case counts, and
    // neither a missing leading slash nor an extra trailing one is forgiven.
    for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/assets/", "/assets/missing.js",
                             "/../index.html", "/ipc"}) {
        const auto served = table.serve(path);
        ASSERT_FALSE(served.has_value()) << path;
        EXPECT_EQ(served.error(), AssetTable::ServeError::not_found) << path;
    }
}

std::string compress(const std::string& plain) {
    // Goes in as the room in the buffer and comes back as the bytes written, which is why out is
    // cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    std::string out(size, '\0');
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

TEST(BrotliDecode, RefusesStreamsThatDoNotMatchTheirRecord) {
    std::string plain;
    // Repeatable text with changing numbers: i = 1 gives 919, i = 2 gives 838. The largest
    // product, 1999 * 7919, still fits an int.
    for (int i = 0; i < 2000; ++i) plain += "line " + std::to_string(i * 7919 % 1000) + "\n";
    const std::string stored = compress(plain);

    const auto ok = brotli_decode(stored, plain.size());
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(*ok, plain);

    struct Case {
        const char* label;
        std::string stored;
        std::size_t size;
    };
    // The recorded size has to be exact: one byte off in either direction is refused, and so are
    // bytes left over after a complete stream.
    const Case cases[] = {
        {"recorded size too small", stored, plain.size() - 1},
        {"recorded size too large", stored, plain.size() + 1},
        {"truncated stream", stored.substr(0, stored.size() / 2), plain.size()},
        {"not a stream", std::string("\xff\xff\xff\xff garbage", 12), plain.size()},
        {"trailing bytes after the stream", stored + "xx", plain.size()},
    };
    for (const auto& c : cases) EXPECT_FALSE(brotli_decode(c.stored, c.size).has_value()) << c.label;

    // A damaged entry is reported as damaged, not as missing.
    const EmbeddedFile damaged[] = {{"/a.txt", stored.substr(0, 10), plain.size()}};
    const auto served = AssetTable(damaged).serve("/a.txt");
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error(), AssetTable::ServeError::damaged);
}

TEST(MediaType, FollowsTheExtension) {
    // A dot counts as the start of an extension only after the last slash, so the one in assets.d
    // does not; LOGO.PNG shows that letter case is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-XAnVeZAZ.js", "text/javascript"},
        {"/assets/index-Bou2UmEr.css", "text/css"},
        {"/assets/BRW Studio Logo - underlay-_NSLXjjo.png", "image/png"},
        {"/assets/LOGO.PNG", "image/png"},
        {"/assets/mark-abc.svg", "image/svg+xml"},
        {"/assets/noext", "application/octet-stream"},
        {"/assets.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for(path), type) << path;
}

}  // namespace
}  // namespace tw::shell
