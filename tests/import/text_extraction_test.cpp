/*
 * Checks how text, Word and PDF files become plain text, along with the extractor's version, its
 * warnings and the wording of its refusals. Most tests hold a table of cases, build each input in
 * a temporary folder, pass it to the extraction call with a lower-case extension and compare the
 * exact result. The DocxWalk tests hand XML straight to the walker, while the DocxPackage tests
 * put it in an archive first, so a failure in one group alone points to the walk or to the package
 * reading. Some tests need pandoc or pdftotext on the machine.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unistd.h>

#include "core/unicode_text.hpp"
#include "core/white_space.hpp"
#include "services/import/document_reader.hpp"
#include "services/import/docx_text.hpp"
#include "services/import/text_encoding.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_fixture.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using tw::testing::TempDir;
using tw::testing::write_file;

// Success becomes "<ok>", so a comparison with an expected refusal fails with a readable value,
// and error() is not called on a result that holds text.
std::string detail_of(const std::expected<ExtractedText, AppError>& result) {
  return result ? std::string("<ok>") : result.error().text();
}

TEST(PlainTextExtraction, KeepsTheFileByteForByteAfterTheUtf8Check) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
  };
  // A UTF-8 byte-order mark and CRLF line ends stay in the text: plain text is checked but not
  // normalised, unlike the text of PDF files. The inputs cover a mark with CRLF, no bytes at all,
  // white space alone, and leading blank lines.
  const std::vector<Case> cases = {
      {"bom_crlf.txt", "\xEF\xBB\xBFTitle\r\n\r\n  body \r\n"},
      {"empty.md", ""},
      {"blank.md", " \t\r\n\n"},
      {"leading.txt", "\n\n\nthree blank lines first\n\n"},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    // extension() includes the dot, so ".txt" becomes "txt", the form the extractor expects. The
    // names in the table all have an extension; substr(1) on an empty string would throw.
    const auto extension = fs::path(c.name).extension().string().substr(1);
    auto result = extract_source_text(dir / c.name, extension);
    ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, c.bytes) << c.name;
    EXPECT_EQ(result->extractor_version, "plain-text-v1");
    // A file of nothing but white space says it is empty (never that it may need OCR).
    const bool blank = trim_white_space(c.bytes).empty();
    EXPECT_EQ(result->warnings, blank ? std::vector<std::string>{std::string(text_empty_warning)}
                                      : std::vector<std::string>{})
        << c.name;
  }
}

// Text is read into memory whole, so its apparent size is checked on the open file first: a
// sparse file far above the limit is refused at once, without a byte of it being read.
TEST(PlainTextExtraction, AFileAboveTheSizeLimitIsRefusedBeforeItIsRead) {
  TempDir dir;
  for (const char* name : {"huge.txt", "huge.md"}) {
    const fs::path path = dir / name;
    // truncate needs an existing file, so an empty one is written first and then stretched without
    // storing any data.
    write_file(path, "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(3ull << 29)), 0);  // 1.5 GiB, sparse
    const std::string extension = path.extension().string().substr(1);
    auto result = extract_source_text(path, extension);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction) << name;
    // The refusal names the kind of file by its extension, so the two names must give two
    // sentences although the limit is the same.
    EXPECT_EQ(result.error().text(), extension == "md"
                                         ? "This Markdown file is larger than 64 MiB, the most Tellwick imports."
                                         : "This text file is larger than 64 MiB, the most Tellwick imports.");
  }
  struct Limit {
    const char* extension;
    std::uint64_t limit;
    const char* refusal;
  };
  const std::vector<Limit> limits = {
      {"txt", plain_text_import_limit, "This text file is larger than 64 MiB, the most Tellwick imports."},
      {"md", plain_text_import_limit, "This Markdown file is larger than 64 MiB, the most Tellwick imports."},
      {"pdf", document_import_limit, "This PDF file is larger than 1 GiB, the most Tellwick imports."},
      {"docx", document_import_limit, "This Word file is larger than 1 GiB, the most Tellwick imports."},
  };
  // 64 << 20 is 67,108,864 bytes, the 64 MiB that the sentences spell out. Whoever changes the
  // constant has to change the sentences with it.
  EXPECT_EQ(plain_text_import_limit, 64ull << 20);
  for (const auto& l : limits) {
    // The limit itself is allowed and one byte more is refused. Passing plain numbers tests the 1
    // GiB limits without making files of that size.
    EXPECT_TRUE(check_import_size(l.extension, l.limit)) << l.extension;
    auto over = check_import_size(l.extension, l.limit + 1);
    ASSERT_FALSE(over) << l.extension;
    EXPECT_EQ(over.error().text(), l.refusal);
  }
}

using tw::testing::encoded;

// Text and Markdown files saved in UTF-16 or UTF-32, as editors on other systems save them,
// with or without a byte-order mark, are decoded (the mark goes with the encoding); a file in
// an 8-bit encoding, or one that holds NUL characters, is refused with a sentence that names
// what it seems to be and asks for UTF-8.
TEST(PlainTextExtraction, WideEncodingsAreDecodedAndOthersRefusedByName) {
  TempDir dir;
  // The sample mixes ASCII, accented letters, a dash outside Latin-1 and U+1F600, which UTF-16
  // stores as a surrogate pair (D83D DE00), so a decoder that treats each 16-bit unit as a whole
  // character would fail here.
  const std::string text = "Jane Roe\nR\u00e9sum\u00e9 \u2013 Gr\u00fc\u00dfe \U0001F600\nWork Experience\n"
                           "- Shipped the payments retry service, cutting failed charges by 18%\n";
  const std::string le16 = encoded(text, "UTF-16LE");
  const std::string be16 = encoded(text, "UTF-16BE");
  const std::string le32 = encoded(text, "UTF-32LE");
  const std::string be32 = encoded(text, "UTF-32BE");
  // A surrogate with nothing after it is no UTF-16.
  const std::string broken16 = le16.substr(0, le16.size() - 2) + std::string("\x00\xD8", 2);
  const std::string refused = std::string(not_utf8_detail);
  const std::string save = "; save it as UTF-8 and import it again.";
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;    // the decoded text, when it reads
    std::string detail;  // the refusal, when it does not
  };
  // Literals that hold zero bytes are given with their length, or they would end at the first one.
  // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer mark has to
  // be recognised first. NUL is valid UTF-8, so nul.md passes the encoding check and needs a
  // refusal of its own. The four bytes of "caf\xFF" give too little to guess from, so that
  // sentence names no encoding.
  const std::vector<Case> cases = {
      {"utf16le-bom.txt", "\xFF\xFE" + le16, text, {}},
      {"utf16le.md", le16, text, {}},
      {"utf16be-bom.txt", "\xFE\xFF" + be16, text, {}},
      {"utf16be.md", be16, text, {}},
      {"utf32le-bom.txt", std::string("\xFF\xFE\x00\x00", 4) + le32, text, {}},
      {"utf32le.md", le32, text, {}},
      {"utf32be-bom.txt", std::string("\x00\x00\xFE\xFF", 4) + be32, text, {}},
      {"utf32be.md", be32, text, {}},
      {"windows-1252.txt", "Jane Roe \x96 R\xE9sum\xE9\n\x93Senior\x94 engineer at the caf\xE9 company\n", {},
       refused + " It seems to be in windows-1252" + save},
      {"broken-utf16.txt", broken16, {}, refused + " It seems to be in UTF-16LE" + save},
      {"nul.md", std::string("Work\0Experience\n", 16), {}, std::string(nul_detail)},
      // UTF-16 of a text that itself holds U+0000: decoded, it still holds NUL.
      {"utf16-with-nul.txt", "\xFF\xFE" + encoded(std::string("Work \0 history\n", 15), "UTF-16LE"), {},
       std::string(nul_detail)},
      {"too-short-to-tell.txt", "caf\xFF", {},
       refused + " Tellwick could not tell which encoding it is in; save it as UTF-8 and import it again."},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    const std::string extension = c.name.substr(c.name.rfind('.') + 1);
    auto result = extract_source_text(dir / c.name, extension);
    // An empty detail marks a case that should read, so a new refusal case must fill it in or it
    // would be tested as a success.
    if (c.detail.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
      EXPECT_EQ(result->text, c.text) << c.name;
      EXPECT_EQ(result->extractor_version, "plain-text-v1") << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction) << c.name;
      EXPECT_EQ(result.error().text(), c.detail) << c.name;
    }
  }
}

// UTF-16 without a byte-order mark reads in every script, either byte order and any line ends;
// text in an 8-bit or multi-byte encoding of the same scripts is never taken for it.
TEST(PlainTextExtraction, UnmarkedUtf16OfEveryScriptReadsBeforeAnyOtherGuess) {
  TempDir dir;
  struct Script {
    const char* name;
    std::string text;
    const char* legacy;  // an encoding of its own that the script is also saved in
  };
  // The five scripts fill the high bytes of UTF-16 units in different ways: Latin text is mostly
  // zero there, Cyrillic has a narrow range, and the East Asian texts spread widely. A detector
  // that looks for zero bytes alone would miss some of them.
  const std::vector<Script> scripts = {
      {"japanese", "山田 花子\n職務経歴\nデータ責任者 | 株式会社アクメ | 2019年 – 現在\n- モバイルアプリを公開し、週間利用者を40%増やした。\n",
       "Shift_JIS"},
      {"chinese", "王小明\n工作经历\n数据主管 | 艾克米公司 | 2019 – 至今\n- 推出移动客户端，使每周活跃用户增加了40%。\n", "GB18030"},
      {"cyrillic", "Иван Петров\nОпыт работы\nРуководитель данных | ООО Акме | 2019 – н.в.\n- Запустил мобильный клиент.\n",
       "windows-1251"},
      {"latin", "Jos\u00e9 Mu\u00f1oz\nExp\u00e9rience professionnelle\nChef des donn\u00e9es | Acme | 2019 \u2013 pr\u00e9sent\n",
       "windows-1252"},
      {"korean", "홍길동\n경력 사항\n데이터 책임자 | 애크미 | 2019 – 현재\n- 모바일 앱을 출시하여 주간 사용자를 40% 늘렸습니다.\n", "EUC-KR"},
  };
  for (const auto& script : scripts) {
    for (const char* line_end : {"\n", "\r\n", "\r"}) {
      std::string text;
      // Going byte by byte works on UTF-8 because the value of a line feed does not occur inside a
      // longer character, so only real line ends are replaced.
      for (const char c : script.text) text += c == '\n' ? std::string(line_end) : std::string(1, c);
      for (const char* order : {"UTF-16LE", "UTF-16BE"}) {
        // For the label alone: "\r\n" has a second character and gives CRLF, "\r" ends there and
        // gives CR, and the rest is LF.
        const std::string what = std::string(script.name) + " " + order + " " + (line_end[0] == '\r' ? line_end[1] ? "CRLF" : "CR" : "LF");
        write_file(dir / "unmarked.txt", encoded(text, order));
        auto result = extract_source_text(dir / "unmarked.txt", "txt");
        ASSERT_TRUE(result) << what << ": " << result.error().diagnostic();
        EXPECT_EQ(result->text, text) << what;
      }
    }
    // Of even length, so only its bytes tell it from UTF-16.
    std::string legacy = encoded(script.text, script.legacy);
    // UTF-16 needs an even number of bytes. An odd size would rule it out at once, so one line
    // feed is added to make the content decide.
    if (legacy.size() % 2 != 0) legacy += "\n";
    write_file(dir / "legacy.txt", legacy);
    auto result = extract_source_text(dir / "legacy.txt", "txt");
    ASSERT_FALSE(result) << script.name << " in " << script.legacy;
    // Just the opening of the sentence is compared. These cases ask that the text is refused, not
    // which encoding is guessed.
    EXPECT_TRUE(result.error().text().starts_with(not_utf8_detail)) << script.legacy << ": " << result.error().text();
  }
}

TEST(PlainTextExtraction, RefusesInvalidUtf8UnreadableFilesAndOtherExtensions) {
  TempDir dir;
  // Three plain letters and the byte FF, which does not occur in UTF-8.
  write_file(dir / "bad.txt", "caf\xFF");
  auto bad = extract_source_text(dir / "bad.txt", "txt");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::DocumentExtraction);
  const std::string detail =
      "The text file is not valid UTF-8. Tellwick could not tell which encoding it is in; save it as UTF-8 and "
      "import it again.";
  EXPECT_EQ(bad.error().text(), detail);
  // text() gives the bare detail; app_error_message puts the general sentence in front of it.
  EXPECT_EQ(app_error_message(bad.error()), "Tellwick could not extract text from this document: " + detail);

  auto missing = extract_source_text(dir / "missing.md", "md");
  ASSERT_FALSE(missing);
  // A file that cannot be opened is an Io error, kept apart from one that opens but cannot be read
  // as text.
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);

  // The caller lower-cases; this operation compares byte for byte and reads nothing.
  for (const char* extension : {"PDF", "markdown", "", "doc"}) {
    // The path does not exist, so an Io error here would show that the file was opened before the
    // extension was judged. "doc" is refused although "docx" is known.
    auto refused = extract_source_text(dir / "missing.md", extension);
    ASSERT_FALSE(refused) << extension;
    EXPECT_EQ(refused.error().kind(), ErrorKind::UnsupportedSourceType) << extension;
  }
}

TEST(Normalization, FoldsLineEndsTrailingSpaceAndBlankRuns) {
  // The worked example: CRLF runs, a padded title, indentation that stays, no final line feed.
  EXPECT_EQ(normalize_extracted_text("\r\n\r\n  Title  \r\n\r\n\r\n    indented\t \r\nlast"),
            "Title\n\n    indented\nlast");
  // A lone carriage return ends a line just as CRLF does. Lines of a single space or tab count as
  // blank, so the two between c and d fold into one empty line.
  EXPECT_EQ(normalize_extracted_text("a\rb\r\n\r\n\r\nc\n \n\t\nd"), "a\nb\n\nc\n\nd");
  // Trailing space is judged by Unicode: the no-break space and the ideographic space go as an
  // ordinary space would.
  EXPECT_EQ(normalize_extracted_text("x\u00A0\u3000\ny  "), "x\ny");
  EXPECT_EQ(normalize_extracted_text(" \n\t\r\n"), "");
  EXPECT_EQ(normalize_extracted_text(""), "");
}

// The walk over document.xml, straight from the XML text; each body is wrapped in a document.
TEST(DocxWalk, ParagraphsRunsReferencesAndNumbering) {
  struct Case {
    const char* what;
    // Markup placed inside the wrapper as it stands, so references such as &amp; reach the walker
    // unresolved.
    std::string body;
    // Paragraphs are joined by one line feed with none after the last, so an empty paragraph
    // leaves no trace.
    std::string text;
  };
  // A paragraph is written out when its end tag is met. That is why the nested case gives "inner"
  // first and then "- outer oneouter two", with the outer paragraph's own numbering and text kept
  // while the inner one was read. A numId other than 0 gives the "- " prefix; 0 or no value gives
  // none. Three breaks make three line feeds, which normalising folds to a single empty line.
  // Element names count without their prefix, so a:t and plain t are read like w:t. &copy; is not
  // one of XML's five named references and stays as typed.
  const std::vector<Case> cases = {
      {"tab between runs", "<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:tab/><w:t>world</w:t></w:r></w:p>", "Hello\tworld"},
      {"numbered list item",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>",
       "- item"},
      {"numbering id 0", "<w:p><w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>",
       "item"},
      {"numbering id without val", "<w:p><w:pPr><w:numPr><w:numId/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>",
       "item"},
      {"numbering as a start tag", "<w:p><w:pPr><w:numId w:val=\"7\"></w:numId></w:pPr><w:r><w:t>x</w:t></w:r></w:p>",
       "- x"},
      {"numbering outside a paragraph does not count",
       "<w:numId w:val=\"4\"/><w:p><w:r><w:t>x</w:t></w:r></w:p>", "x"},
      {"empty paragraphs leave no blank line",
       "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p/><w:p></w:p><w:p><w:r><w:t> </w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>",
       "a\nb"},
      {"three breaks give one empty line", "<w:p><w:r><w:t>a</w:t><w:br/><w:br/><w:br/><w:t>b</w:t></w:r></w:p>",
       "a\n\nb"},
      {"carriage-return element", "<w:p><w:r><w:t>a</w:t><w:cr/><w:t>b</w:t></w:r></w:p>", "a\nb"},
      {"references", "<w:p><w:r><w:t>&amp; &#169; &#xA9; &copy; &lt;&gt;&quot;&apos; &#+65;</w:t></w:r></w:p>",
       "& \u00A9 \u00A9 &copy; <>\"' A"},
      {"references outside run text are ignored", "<w:p>&bogus;<w:r>&#xD800;<w:t>x</w:t></w:r></w:p>", "x"},
      {"deleted text and field instructions",
       "<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r>"
       "<w:ins><w:r><w:t>added</w:t></w:r></w:ins><w:hyperlink><w:r><w:t> link</w:t></w:r></w:hyperlink></w:p>",
       "added link"},
      {"deleted tabs and breaks leave nothing",
       "<w:p><w:r><w:t>a</w:t></w:r><w:del><w:r><w:tab/><w:br/><w:delText>x</w:delText></w:r></w:del><w:r><w:t>b</w:t></w:r></w:p>",
       "ab"},
      // Text moved by tracked changes is read once, where it went; the range marks are no text.
      {"moved text",
       "<w:moveFromRangeStart w:id=\"1\" w:name=\"move1\"/><w:p><w:pPr><w:rPr><w:moveFrom w:id=\"2\"/></w:rPr></w:pPr>"
       "<w:moveFrom w:id=\"3\"><w:r><w:t>Moved sentence.</w:t></w:r></w:moveFrom></w:p><w:moveFromRangeEnd w:id=\"1\"/>"
       "<w:p><w:r><w:t>Stays.</w:t></w:r></w:p>"
       "<w:moveToRangeStart w:id=\"4\" w:name=\"move1\"/><w:p><w:moveTo w:id=\"5\"><w:r><w:t>Moved sentence.</w:t></w:r>"
       "</w:moveTo></w:p><w:moveToRangeEnd w:id=\"4\"/>",
       "Stays.\nMoved sentence."},
      {"moved text within a paragraph",
       "<w:p><w:r><w:t xml:space=\"preserve\">Keep </w:t></w:r><w:moveFromRangeStart w:id=\"1\" w:name=\"m\"/>"
       "<w:moveFrom w:id=\"2\"><w:r><w:tab/><w:t>away</w:t></w:r><w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink></w:moveFrom>"
       "<w:moveFromRangeEnd w:id=\"1\"/><w:r><w:t>this</w:t></w:r><w:moveTo w:id=\"3\"><w:r><w:t xml:space=\"preserve\"> away</w:t></w:r></w:moveTo></w:p>",
       "Keep this away"},
      {"table cells", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       "A\nB"},
      {"tab stops are trimmed away",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", "x"},
      {"nested paragraph",
       "<w:p><w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr></w:pPr><w:r><w:t>outer one</w:t></w:r><w:r><w:pict><w:txbxContent>"
       "<w:p><w:r><w:t>inner</w:t></w:r></w:p></w:txbxContent></w:pict></w:r><w:r><w:t>outer two</w:t></w:r></w:p>",
       "inner\n- outer oneouter two"},
      {"run text outside paragraphs", "<w:r><w:t>lost</w:t></w:r><w:p><w:r><w:t>kept</w:t></w:r></w:p><w:r><w:t>tail</w:t></w:r>",
       "kept"},
      {"CDATA is never text", "<w:p><w:r><w:t><![CDATA[hidden]]>shown</w:t></w:r></w:p>", "shown"},
      {"comments, instructions and other prefixes",
       "<!-- note --><?mso-application progid=\"Word.Document\"?><a:p><a:r><a:t>drawing</a:t></a:r></a:p><p><t>plain</t></p>",
       "drawing\nplain"},
      {"end tag with white space", "<w:p><w:r><w:t>x</w:t ></w:r ></w:p\n>", "x"},
      {"a quoted > in an attribute", "<w:p w:rsidR=\"a>b\"><w:r><w:t xml:space=\"preserve\"> x </w:t></w:r></w:p>", "x"},
      {"paragraph trim uses Unicode white space", "<w:p><w:r><w:t>\u00A0\u2003x\u3000</w:t></w:r></w:p>", "x"},
      {"all paragraphs empty", "<w:p/><w:p><w:r><w:t>  </w:t></w:r></w:p>", ""},
  };
  for (const auto& c : cases) {
    auto result = extract_docx_document_xml(tw::testing::wordml_document(c.body));
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, c.text) << c.what;
    EXPECT_EQ(result->extractor_version, "docx-ooxml-v2") << c.what;
    // A document without text is read with success and one warning. The expectation follows from
    // the expected text, so cases with text also prove that no stray warning appears.
    const std::vector<std::string> warnings =
        c.text.empty() ? std::vector<std::string>{std::string(docx_no_text_warning)} : std::vector<std::string>{};
    EXPECT_EQ(result->warnings, warnings) << c.what;
  }
}

// Word writes every text box twice, as a drawing in a markup-compatibility choice and as VML in
// its fallback, inside a run of the paragraph that anchors it.
TEST(DocxWalk, TextBoxesKeepTheOuterParagraphAndOneBranchIsRead) {
  using tw::testing::wordml_text_box_paragraph;
  // The arguments are the text before the box, in the box and after it. Further arguments, used in
  // the table, set the prefixes the choice requires and the text of the fallback.
  const std::string box_paragraph = wordml_text_box_paragraph("Before the box", "Inside the box", " and after it.");
  auto branches = [](std::string inside) { return "<mc:AlternateContent>" + inside + "</mc:AlternateContent>"; };
  // The text is not escaped, so a caller that wants an ampersand or an angle bracket has to pass
  // it as a reference.
  auto para = [](std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; };
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  };
  // A choice is taken if it has a Requires attribute and all the prefixes in it stand for known
  // namespaces where the element is. "wps cx9" fails because one of its two is unknown. The prefix
  // q works on the choice that declares it and means nothing in the next block, which reads its
  // fallback. Once a choice is taken, the later choices and the fallback are skipped, even if the
  // choice is empty. Box text comes before the paragraph that holds it, because the inner
  // paragraph ends first.
  const std::vector<Case> cases = {
      {"text box in a choice that is understood", box_paragraph, "Inside the box\nBefore the box and after it."},
      {"the paragraphs around the box are untouched",
       para("First") + box_paragraph + para("Last"), "First\nInside the box\nBefore the box and after it.\nLast"},
      {"a choice needing an unknown vocabulary gives way to the fallback",
       wordml_text_box_paragraph("Before", "drawing text", " after", "cx9", "vml text"), "vml text\nBefore after"},
      {"a choice needing an undeclared prefix gives way to the fallback",
       wordml_text_box_paragraph("Before", "drawing text", " after", "zz", "vml text"), "vml text\nBefore after"},
      {"every required prefix must be understood",
       wordml_text_box_paragraph("Before", "drawing text", " after", "wps cx9", "vml text"), "vml text\nBefore after"},
      {"the newer word vocabulary is left to its fallback",
       wordml_text_box_paragraph("Before", "drawing text", " after", "w14", "vml text"), "vml text\nBefore after"},
      {"the first understood of several choices",
       branches("<mc:Choice Requires=\"cx9\">" + para("one") + "</mc:Choice><mc:Choice Requires=\"wps\">" +
                para("two") + "</mc:Choice><mc:Choice Requires=\"w\">" + para("three") +
                "</mc:Choice><mc:Fallback>" + para("four") + "</mc:Fallback>"),
       "two"},
      {"a prefix bound on the choice itself",
       branches("<mc:Choice xmlns:q=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
                "Requires=\"q\">" + para("chosen") + "</mc:Choice><mc:Fallback>" + para("fallback") +
                "</mc:Fallback>") + branches("<mc:Choice Requires=\"q\">" + para("out of scope") +
                "</mc:Choice><mc:Fallback>" + para("fallback two") + "</mc:Fallback>"),
       "chosen\nfallback two"},
      {"an empty understood choice reads nothing, not even the fallback",
       branches("<mc:Choice Requires=\"wps\"/><mc:Fallback>" + para("old") + "</mc:Fallback>") + para("next"),
       "next"},
      {"a choice without requirements is not understood",
       branches("<mc:Choice>" + para("bare") + "</mc:Choice><mc:Fallback>" + para("fallback") + "</mc:Fallback>"),
       "fallback"},
      {"alternate content inside a chosen branch chooses again",
       branches("<mc:Choice Requires=\"wps\">" +
                branches("<mc:Choice Requires=\"cx9\">" + para("inner choice") + "</mc:Choice><mc:Fallback>" +
                         para("inner fallback") + "</mc:Fallback>") +
                "</mc:Choice><mc:Fallback>" + para("outer fallback") + "</mc:Fallback>"),
       "inner fallback"},
      {"a numbered paragraph around a box keeps its prefix",
       "<w:p><w:pPr><w:numPr><w:numId w:val=\"4\"/></w:numPr></w:pPr><w:r><w:t>Item</w:t></w:r><w:r>"
       "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent>" + para("boxed") +
       "</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>" + para("boxed") +
       "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:tab/><w:t>tail</w:t></w:r></w:p>",
       "boxed\n- Item\ttail"},
  };
  for (const auto& c : cases) {
    // The cases that require wps declare it nowhere themselves, so they count on this wrapper for
    // the namespace.
    auto result = extract_docx_document_xml(tw::testing::wordml_text_box_document(c.body));
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, c.text) << c.what;
  }
}

// Layout as word processors write it, read in the order a person reads the page: a table row
// cell by cell (a cell never runs into the next), nested tables, frames and text boxes once,
// tabs of either kind apart, a field by its result only, content controls and wrappers by
// their text, a ruby by its base.
TEST(DocxWalk, LayoutReadsInReadingOrderAsWordProcessorsWriteIt) {
  using tw::testing::wordml_text_box_paragraph;
  // xml:space is set as word processors set it for text with spaces at its ends. The walker keeps
  // such spaces without it too, as " link" in the earlier table shows.
  const auto run = [](std::string_view text) { return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>"; };
  const auto para = [&](std::string_view text) { return "<w:p>" + run(text) + "</w:p>"; };
  // The width goes with the cell as real files have it. It adds no text and has no part in the
  // reading order.
  const auto cell = [](std::string_view content) { return "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>" + std::string(content) + "</w:tc>"; };
  const auto row = [](std::string_view cells) { return "<w:tr>" + std::string(cells) + "</w:tr>"; };
  const auto table = [](std::string_view rows) {
    // The grid names two columns although some rows hold one cell or three. The reading follows
    // the cells that are there, not the grid.
    return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
           "<w:gridCol w:w=\"6000\"/></w:tblGrid>" + std::string(rows) + "</w:tbl>";
  };
  // A complex field is a chain of separate runs: begin, instruction, separate, result, end. The
  // type given here says which mark the run carries.
  const auto field_char = [](std::string_view type) { return "<w:r><w:fldChar w:fldCharType=\"" + std::string(type) + "\"/></w:r>"; };
  const auto instruction = [](std::string_view text) { return "<w:r><w:instrText xml:space=\"preserve\">" + std::string(text) + "</w:instrText></w:r>"; };
  // A numbering id of 1 is not 0, so a paragraph with these properties reads with "- " in front.
  const std::string bullet = "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>";
  struct Case {
    // The program whose way of writing the case copies. It serves the failure message and changes
    // nothing in the test.
    const char* tool;
    const char* what;
    std::string body;
    // Cells and paragraphs come on lines of their own, while a tab within a paragraph stays a tab,
    // so a role and its dates remain on one line.
    std::string text;
  };
  // Field text shows only after the separate mark, and the state has to nest: in "Dear ", the
  // inner field's result "Dr" lies within the outer instruction and is dropped, while the outer
  // result "Madam" is read. An index entry has no separate mark and so gives nothing. A result may
  // run over several paragraphs, and the paragraph that holds just the end mark adds no line. A
  // field that is not closed stops hiding text at the end of its paragraph, or one stray mark
  // would silence the rest of the document.
  const std::vector<Case> cases = {
      {"Word", "dates at a right-aligned position tab",
       "<w:p>" + run("Staff Engineer, Kestrel Dynamics") +
           "<w:r><w:ptab w:relativeTo=\"margin\" w:alignment=\"right\" w:leader=\"none\"/></w:r>" + run("2019 \u2013 Present") + "</w:p>",
       "Staff Engineer, Kestrel Dynamics\t2019 \u2013 Present"},
      {"Word", "dates at a tab stop",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:pos=\"9360\"/></w:tabs></w:pPr>" + run("Data Lead, Acme") +
           "<w:r><w:tab/></w:r>" + run("2016 \u2013 2019") + "</w:p>",
       "Data Lead, Acme\t2016 \u2013 2019"},
      {"Word", "a hyperlink field shows its result",
       "<w:p>" + run("Profile: ") + field_char("begin") + instruction(" HYPERLINK \"https://example.org/in/renee\" ") +
           field_char("separate") + run("example.org/in/renee") + field_char("end") + "</w:p>",
       "Profile: example.org/in/renee"},
      {"Word", "a field inside another's instruction shows only the outer result",
       "<w:p>" + run("Dear ") + field_char("begin") + instruction(" IF ") + field_char("begin") +
           instruction(" MERGEFIELD Title ") + field_char("separate") + run("Dr") + field_char("end") +
           instruction(" = \"\" \"Sir\" \"Madam\" ") + field_char("separate") + run("Madam") + field_char("end") +
           run(",") + "</w:p>",
       "Dear Madam,"},
      {"Word", "an index entry has no result",
       "<w:p>" + run("Kestrel Dynamics") + field_char("begin") + instruction(" XE \"Kestrel\" ") + field_char("end") +
           run(" | 2019") + "</w:p>",
       "Kestrel Dynamics | 2019"},
      {"Word", "a field over paragraphs reads its result's paragraphs",
       "<w:p>" + field_char("begin") + instruction(" TOC \\o \"1-3\" ") + field_char("separate") + run("Experience") +
           "<w:r><w:tab/></w:r>" + run("1") + "</w:p>" + para("Education\t2") + "<w:p>" + field_char("end") + "</w:p>" +
           para("Experience"),
       "Experience\t1\nEducation\t2\nExperience"},
      {"Word", "a field left open hides no more than its paragraph",
       "<w:p>" + run("Kestrel Dynamics") + field_char("begin") + instruction(" PAGE ") + run("hidden") + "</w:p>" +
           para("2019 \u2013 Present"),
       "Kestrel Dynamics\n2019 \u2013 Present"},
      {"Word", "a simple field",
       "<w:p>" + run("Page ") + "<w:fldSimple w:instr=\" PAGE \\* MERGEFORMAT \">" + run("1") + "</w:fldSimple></w:p>", "Page 1"},
      {"Word", "content controls around a paragraph, a run and a cell",
       "<w:sdt><w:sdtPr><w:alias w:val=\"Name\"/><w:tag w:val=\"name\"/><w:placeholder><w:docPart w:val=\"DefaultPlaceholder\"/>"
       "</w:placeholder></w:sdtPr><w:sdtEndPr/><w:sdtContent>" + para("Renee Okafor") + "</w:sdtContent></w:sdt>"
       "<w:p>" + run("Phone: ") + "<w:sdt><w:sdtPr><w:text/></w:sdtPr><w:sdtContent>" + run("(415) 555-0100") +
           "</w:sdtContent></w:sdt></w:p>" +
           table(row("<w:sdt><w:sdtPr/><w:sdtContent>" + cell(para("Staff Engineer")) + "</w:sdtContent></w:sdt>" +
                     cell(para("Kestrel Dynamics")))),
       "Renee Okafor\nPhone: (415) 555-0100\nStaff Engineer\nKestrel Dynamics"},
      {"Word", "smart tags, custom XML and bookmarks wrap runs",
       "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/><w:smartTag w:uri=\"urn:schemas-microsoft-com:office:smarttags\" "
       "w:element=\"City\">" + run("Chicago") + "</w:smartTag><w:customXml w:element=\"state\">" + run(", IL") +
           "</w:customXml><w:bookmarkEnd w:id=\"0\"/><w:proofErr w:type=\"spellStart\"/></w:p>",
       "Chicago, IL"},
      {"Word", "a ruby's reading over a name",
       "<w:p><w:ruby><w:rubyPr><w:rubyAlign w:val=\"distributeSpace\"/><w:hps w:val=\"10\"/><w:lid w:val=\"ja-JP\"/>"
       "</w:rubyPr><w:rt>" + run("\u3084\u307e\u3060") + "</w:rt><w:rubyBase>" + run("\u5c71\u7530") +
           "</w:rubyBase></w:ruby>" + run(" \u592a\u90ce") + "</w:p>",
       "\u5c71\u7530 \u592a\u90ce"},
      {"Google Docs", "a label column beside its content, cell by cell",
       table(row(cell(para("EXPERIENCE")) +
                 cell(para("Kestrel Dynamics, San Francisco \u2014 Staff Engineer") + para("SEP 2022 - PRESENT") +
                      "<w:p>" + bullet + run("Led the migration of the query service") + "</w:p>"))),
       "EXPERIENCE\nKestrel Dynamics, San Francisco \u2014 Staff Engineer\nSEP 2022 - PRESENT\n- Led the migration of the query service"},
      {"Google Docs", "merged cells add nothing",
       table(row("<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" + para("Skills") + "</w:tc>") +
             row("<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + para("Languages") + "</w:tc>" + cell(para("Go"))) +
             row("<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>" + cell(para("SQL")))),
       "Skills\nLanguages\nGo\nSQL"},
      {"LibreOffice", "a sidebar cell beside the sections' cell, each read whole, row by row",
       table(row(cell(para("Contact") + para("renee@example.org") + para("Skills") + para("Go, SQL")) +
                 cell(para("Experience") + para("Kestrel Dynamics — Staff Engineer") + para("2019 – Present") +
                      "<w:p>" + bullet + run("Led the migration of the query service") + "</w:p>")) +
             row(cell(para("Languages") + para("Danish")) + cell(para("Education") + para("Trinity College Dublin")))),
       "Contact\nrenee@example.org\nSkills\nGo, SQL\nExperience\nKestrel Dynamics — Staff Engineer\n2019 – "
       "Present\n- Led the migration of the query service\nLanguages\nDanish\nEducation\nTrinity College Dublin"},
      {"LibreOffice", "a row's cells never run together",
       table(row(cell(para("Staff Engineer")) + cell(para("Kestrel Dynamics")) + cell(para("2019 \u2013 Present")))),
       "Staff Engineer\nKestrel Dynamics\n2019 \u2013 Present"},
      {"LibreOffice", "a nested table, and the empty paragraph that closes its cell",
       table(row(cell(para("Outer") + table(row(cell(para("Inner A")) + cell(para("Inner B")))) + "<w:p><w:r></w:r></w:p>") +
                 cell(para("Side")))),
       "Outer\nInner A\nInner B\nSide"},
      {"LibreOffice", "a line break inside a cell",
       table(row(cell("<w:p>" + run("Analyst") + "<w:r><w:br/></w:r>" + run("Harbor Logistics") + "</w:p>") + cell(para("2018")))),
       "Analyst\nHarbor Logistics\n2018"},
      {"LibreOffice", "a frame is a paragraph of its own",
       "<w:p><w:pPr><w:framePr w:w=\"2000\" w:hAnchor=\"page\" w:x=\"500\" w:y=\"900\"/></w:pPr>" + run("2019 \u2013 2021") +
           "</w:p>" + para("Data Lead, Acme"),
       "2019 \u2013 2021\nData Lead, Acme"},
      {"LibreOffice", "a text box in a cell is read once, before the text it stands in",
       table(row(cell(wordml_text_box_paragraph("Staff Engineer", "2019 \u2013 Present", "")) + cell(para("Kestrel Dynamics")))),
       "2019 \u2013 Present\nStaff Engineer\nKestrel Dynamics"},
  };
  for (const auto& c : cases) {
    // The same wrapper as in the text box test, since one cell here holds a box written as a
    // choice and a fallback.
    auto result = extract_docx_document_xml(tw::testing::wordml_text_box_document(c.body));
    ASSERT_TRUE(result) << c.tool << ", " << c.what << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, c.text) << c.tool << ", " << c.what;
  }
}

// A heading line that opens with a link (the employer linked to its site, as themes print it and
// LibreOffice saves it) and goes on in plain runs reads as two pieces; a link inside a line, a
// sentence after a link, an address or a value after its link keep their text.
TEST(DocxWalk, ALinkThatOpensAHeadingLineIsAPieceOfItsOwn) {
  const auto run = [](std::string_view text) { return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>"; };
  // The XML goes to the walker without a package, so rId9 leads nowhere. What counts is that the
  // run sits inside a hyperlink element, not the address behind it.
  const auto link = [&](std::string_view text) {
    return "<w:hyperlink r:id=\"rId9\"><w:r><w:rPr><w:rStyle w:val=\"InternetLink\"/></w:rPr><w:t xml:space=\"preserve\">" +
           std::string(text) + "</w:t></w:r></w:hyperlink>";
  };
  // In the first four cases the link opens the paragraph and a title follows, so " | " is put at
  // the join. Spaces around the join fold into it: "Bellbird Logistics " and "Regional Operations
  // Manager " give one divider and no space at the end. The others show what must not be split: a
  // link alone, a link after other text, a sentence that goes on from the link, a label after an
  // address, a value after a colon, and a lower-case continuation.
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {"<w:p>" + link("Bellbird Logistics ") + run("Regional Operations Manager ") + "</w:p>",
       "Bellbird Logistics | Regional Operations Manager"},
      {"<w:p>" + link("Fenwick, Hale &amp; Associates") + run(" Marketing Manager") + "</w:p>",
       "Fenwick, Hale & Associates | Marketing Manager"},
      {"<w:p>" + link("Tidewater Freight, Inc. ") + run("Senior Operations Analyst") + "</w:p>",
       "Tidewater Freight, Inc. | Senior Operations Analyst"},
      {"<w:p>" + link("Quillon") + run(" Engineer, Platform Reliability") + "</w:p>", "Quillon | Engineer, Platform Reliability"},
      // Kept as written.
      {"<w:p>" + link("Kestrel Dynamics") + "</w:p>", "Kestrel Dynamics"},
      {"<w:p>" + run("Staff Engineer at ") + link("Kestrel Dynamics") + run(" Search") + "</w:p>",
       "Staff Engineer at Kestrel Dynamics Search"},
      {"<w:p>" + link("Tellwick") + run(" Notes is the app I built. It syncs notes.") + "</w:p>",
       "Tellwick Notes is the app I built. It syncs notes."},
      {"<w:p>" + link("jane@example.com") + run(" Phone") + "</w:p>", "jane@example.com Phone"},
      {"<w:p>" + link("LinkedIn") + run(": janeroe") + "</w:p>", "LinkedIn: janeroe"},
      {"<w:p>" + link("Acme") + run(" built the tool") + "</w:p>", "Acme built the tool"},
  };
  for (const auto& c : cases) {
    auto result = extract_docx_document_xml(tw::testing::wordml_document(c.body));
    ASSERT_TRUE(result) << c.body << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, c.text) << c.body;
  }
}

TEST(DocxWalk, AParagraphLeftOpenAtTheEndContributesNothing) {
  // This lower call returns the text with the line feed that ends each paragraph, where
  // extract_docx_document_xml gives it trimmed. The second paragraph is never closed and so is not
  // written out, yet the input that breaks off is not an error here.
  auto text = docx_document_text("<w:document><w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p><w:p><w:r><w:t>open");
  ASSERT_TRUE(text) << text.error().diagnostic();
  EXPECT_EQ(*text, "kept\n");
}

TEST(DocxWalk, LeadingMarkAndDocumentTypeAreSkippedWithoutExpanding) {
  // The document type declares two entities, one with a text and one that points elsewhere. Both
  // references come out as they were typed, like any name the walker does not know, so a
  // declaration cannot add to the text. The three mark bytes in front must not keep the XML
  // declaration from being recognised.
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY boom \"EXPANDED\"> <!ENTITY ext SYSTEM "
      "\"http://127.0.0.1:9/x\">]><w:document><w:body><w:p><w:r><w:t>&boom;&ext;</w:t></w:r></w:p></w:body></w:document>";
  auto result = extract_docx_document_xml(xml);
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, "&boom;&ext;");
}

TEST(DocxWalk, MalformedDocumentsAndBadReferencesFail) {
  struct Case {
    const char* what;
    std::string body;
    std::string detail;  // exact, or empty: any DocumentExtraction detail
  };
  // Only a small x marks a hexadecimal reference, so "X41" is read as decimal and fails at its
  // first character. D800 is 55296, a surrogate and not a character. 110000 is 1114112, one more
  // than the last code point. 99999999999 exceeds 4294967295, the largest 32-bit value. The cases
  // without a detail break the markup or the encoding, and any wording will do for them.
  const std::vector<Case> cases = {
      {"capital X is decimal", "<w:p><w:r><w:t>&#X41;</w:t></w:r></w:p>", "invalid digit found in string"},
      {"surrogate", "<w:p><w:r><w:t>&#xD800;</w:t></w:r></w:p>", "Invalid XML code point: 55296"},
      {"beyond Unicode", "<w:p><w:r><w:t>&#x110000;</w:t></w:r></w:p>", "Invalid XML code point: 1114112"},
      {"too large for 32 bits", "<w:p><w:r><w:t>&#99999999999;</w:t></w:r></w:p>", "number too large to fit in target type"},
      {"empty digits", "<w:p><w:r><w:t>&#;</w:t></w:r></w:p>", "cannot parse integer from empty string"},
      {"mismatched end tag", "<w:p><w:r><w:t>x</w:r></w:t></w:p>", ""},
      {"ampersand without semicolon", "<w:p><w:r><w:t>fish & chips</w:t></w:r></w:p>", ""},
      {"unclosed tag", "<w:p><w:r", ""},
      {"unclosed comment", "<!-- never ends", ""},
      {"invalid UTF-8 in run text", "<w:p><w:r><w:t>caf\xC3</w:t></w:r></w:p>", ""},
  };
  for (const auto& c : cases) {
    auto result = extract_docx_document_xml(tw::testing::wordml_document(c.body));
    // One bad reference fails the whole document; no partial text is returned.
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction) << c.what;
    if (!c.detail.empty()) EXPECT_EQ(result.error().text(), c.detail) << c.what;
    else EXPECT_FALSE(result.error().text().empty()) << c.what;
  }
  // Invalid UTF-8 outside run text is never decoded.
  EXPECT_TRUE(extract_docx_document_xml(tw::testing::wordml_document("<w:p caf\xC3=\"1\"><w:r><w:t>ok</w:t></w:r></w:p>")));
}

// The argument is the raw attribute text of a tag, without the element name. A prefix before val
// does not matter, and either kind of quote will do.
TEST(DocxWalk, NumberingValueIsReadFromAnyPrefixAndSkipsUnparsedAttributes) {
  EXPECT_TRUE(is_numbering_enabled(" w:val=\"3\""));
  EXPECT_TRUE(is_numbering_enabled(" val='12'"));
  // "broken" has no value and is passed over, so one malformed attribute does not hide the
  // numbering that follows it.
  EXPECT_TRUE(is_numbering_enabled(" broken w:val=\"1\""));
  // The value is compared as text: "0" turns numbering off, while "00" is another string and
  // leaves it on.
  EXPECT_TRUE(is_numbering_enabled(" w:val=\"00\""));
  EXPECT_FALSE(is_numbering_enabled(" w:val=\"0\""));
  // The name has to be exactly val after the prefix; a longer name that starts with it does not
  // count.
  EXPECT_FALSE(is_numbering_enabled(" w:value=\"3\""));
  EXPECT_FALSE(is_numbering_enabled(""));
}

TEST(DocxPackage, ReadsOnlyTheMainPartOfARealArchive) {
  TempDir dir;
  const auto docx = dir / "letter.docx";
  // The header part holds readable text and stands before the main part, so taking the first Word
  // part, or all of them, would put "Header" into the result.
  tw::testing::write_zip(docx, {{"[Content_Types].xml", "<Types/>"},
                                {"word/header1.xml", tw::testing::wordml_document("<w:p><w:r><w:t>Header</w:t></w:r></w:p>")},
                                {"word/document.xml",
                                 tw::testing::wordml_document("<w:p><w:r><w:t>Dear reader,</w:t></w:r></w:p>"
                                                              "<w:p><w:r><w:t>Body text.</w:t></w:r></w:p>")}});
  auto result = extract_source_text(docx, "docx");
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, "Dear reader,\nBody text.");
}

// Every hyphen a name, a phone, a compound or a date range is written with, as the word
// processors people use store it: LibreOffice writes a non-breaking hyphen as an element of its
// own between runs of text and a soft hyphen the same way; pandoc keeps the non-breaking one as
// the character and writes the soft one as an element in a run of its own.
TEST(DocxPackage, EveryHyphenFormReadsAsTheWordProcessorsWriteIt) {
  TempDir dir;
  // A non-breaking hyphen takes three bytes in UTF-8 and a soft hyphen two. The loop below steps
  // by these sizes.
  const std::string nbh = "\u2011", shy = "\u00AD", hyphen = "\u2010", en = "\u2013";
  struct Case {
    const char* what;
    std::string typed;     // as the author typed it
    std::string expected;  // what reads: every hyphen kept, the soft hyphen gone
  };
  const std::vector<Case> cases = {
      {"hyphenated names", "Jean" + nbh + "Paul Dupont" + nbh + "Martin", "Jean" + nbh + "Paul Dupont" + nbh + "Martin"},
      {"a phone", "555" + nbh + "867" + nbh + "5309 or 555-867-5309", "555" + nbh + "867" + nbh + "5309 or 555-867-5309"},
      {"compounds", "state" + nbh + "of" + nbh + "the" + nbh + "art re" + hyphen + "entry",
       "state" + nbh + "of" + nbh + "the" + nbh + "art re" + hyphen + "entry"},
      {"soft hyphens", "hy" + shy + "phen" + shy + "ated", "hyphenated"},
      {"date ranges", "Data Lead | Acme | 2019" + nbh + "2021, 2019" + en + "2021 and 2019-2021",
       "Data Lead | Acme | 2019" + nbh + "2021, 2019" + en + "2021 and 2019-2021"},
  };
  // The runs LibreOffice writes for a paragraph of `typed`.
  const auto libreoffice = [&](std::string_view typed) {
    std::string runs = "<w:r><w:rPr></w:rPr><w:t>";
    // The step depends on what is found: the size of a special hyphen, or else one byte. Other
    // characters of several bytes stay whole, since their bytes are copied one after another in
    // order.
    for (std::size_t i = 0; i < typed.size();) {
      if (typed.substr(i).starts_with(nbh) || typed.substr(i).starts_with(shy)) {
        const bool soft = typed.substr(i).starts_with(shy);
        // Ends the text element, puts the hyphen's own element in and opens a new text element.
        // "hy", a soft hyphen and "phen" become hy</w:t><w:softHyphen/><w:t>phen, all within one
        // run.
        runs += soft ? "</w:t><w:softHyphen/><w:t>" : "</w:t><w:noBreakHyphen/><w:t>";
        i += soft ? shy.size() : nbh.size();
      } else {
        runs += typed[i++];
      }
    }
    return "<w:p><w:pPr><w:pStyle w:val=\"TextBody\"/><w:bidi w:val=\"0\"/><w:jc w:val=\"left\"/><w:rPr></w:rPr>"
           "</w:pPr>" + runs + "</w:t></w:r></w:p>";
  };
  // Collects the cases into one page for pandoc, with the expected lines joined in the same order,
  // so the second half of the test needs a single conversion.
  std::string html = "<html><body>", expected;
  for (const auto& c : cases) {
    const auto file = dir / (std::string("libreoffice-") + c.what + ".docx");
    tw::testing::write_docx(file, tw::testing::wordml_document(libreoffice(c.typed)));
    auto result = extract_source_text(file, "docx");
    ASSERT_TRUE(result) << c.what << ": " << result.error().diagnostic();
    EXPECT_EQ(result->text, c.expected) << "LibreOffice, " << c.what;
    html += "<p>" + c.typed + "</p>";
    expected += (expected.empty() ? "" : "\n") + c.expected;
  }
  write_file(dir / "typed.html", html + "</body></html>");
  const auto pandoc_docx = dir / "pandoc.docx";
  // The test fails if pandoc is not installed or cannot convert the page. Without this check the
  // next step would report a file that is not there.
  ASSERT_EQ(std::system(("pandoc --from=html --to=docx -o '" + pandoc_docx.string() + "' '" +
                         (dir / "typed.html").string() + "'").c_str()),
            0);
  auto result = extract_source_text(pandoc_docx, "docx");
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, expected) << "pandoc";
}

// A resume laid out as a table, as pandoc saves it from a page: each cell in reading order on
// lines of its own, a nested table in its place, a line break and a link kept.
TEST(DocxPackage, ATableLayoutPandocWritesReadsCellByCell) {
  TempDir dir;
  // The second row holds the harder content: a line break in a cell, a table inside a cell, and a
  // link.
  write_file(dir / "layout.html",
             "<html><body><h2>Experience</h2><table><tr><td>Staff Engineer</td><td>Kestrel Dynamics</td>"
             "<td>2019 \u2013 Present</td></tr><tr><td>Analyst<br>Harbor Logistics</td><td><table><tr><td>Inner A</td>"
             "<td>Inner B</td></tr></table></td><td><a href=\"https://example.org/in/renee\">example.org/in/renee</a>"
             "</td></tr></table><p>After the table</p></body></html>");
  const auto docx = dir / "layout.docx";
  ASSERT_EQ(std::system(("pandoc --from=html --to=docx -o '" + docx.string() + "' '" + (dir / "layout.html").string() +
                         "'").c_str()),
            0);
  auto result = extract_source_text(docx, "docx");
  ASSERT_TRUE(result) << result.error().diagnostic();
  // The heading reads as an ordinary line. "Analyst" and "Harbor Logistics" share a cell but stand
  // on two lines because of the break, the inner table's cells come where their outer cell stands,
  // and the link gives its text without its target.
  EXPECT_EQ(result->text,
            "Experience\nStaff Engineer\nKestrel Dynamics\n2019 \u2013 Present\nAnalyst\nHarbor Logistics\nInner A\n"
            "Inner B\nexample.org/in/renee\nAfter the table");
}

// The main part is the one the package's officeDocument relationship names, wherever it lies.
TEST(DocxPackage, TheMainPartIsTheOneThePackageRelationshipNames) {
  const auto rels = [](std::string_view target, std::string_view type = "http://schemas.openxmlformats.org/"
                                                                      "officeDocument/2006/relationships/officeDocument",
                       std::string_view extra = "") {
    // The core-properties entry and any extra one come before the entry under test, so taking the
    // first relationship would find the wrong part. Its id is rId1 although it stands last; the
    // type is what identifies it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
           "core-properties\" Target=\"docProps/core.xml\"/>" +
           std::string(extra) + "<Relationship Id=\"rId1\" Type=\"" + std::string(type) + "\" Target=\"" +
           std::string(target) + "\"/></Relationships>";
  };
  const auto part = [](std::string_view text) {
    return tw::testing::wordml_document("<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>");
  };
  using Entries = std::vector<tw::testing::ZipEntry>;
  struct Case {
    const char* what;
    Entries entries;
    const char* text;
  };
  // A target with a leading slash starts at the package root, and the archive's entry has no such
  // slash. "./word/../word/Main%20Part.XML" resolves to "word/Main Part.XML" and finds "word/main
  // part.xml", as letter case is ignored. An external entry is passed over for the local one
  // behind it. If the relationships are absent or unreadable, or name a part that is not there,
  // the reader falls back to word/document.xml.
  const std::vector<Case> cases = {
      {"an absolute target", {{"_rels/.rels", rels("/word/document2.xml")}, {"word/document2.xml", part("second")}}, "second"},
      {"a target beside a stale default part",
       {{"_rels/.rels", rels("word/main.xml")}, {"word/document.xml", part("stale")}, {"word/main.xml", part("main")}}, "main"},
      {"dot steps, escapes and another letter case",
       {{"_rels/.rels", rels("./word/../word/Main%20Part.XML")}, {"word/main part.xml", part("escaped")}}, "escaped"},
      {"the strict namespace",
       {{"_rels/.rels", rels("/word/strict.xml", "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument")},
        {"word/strict.xml", part("strict")}},
       "strict"},
      {"an external target is not the main part",
       {{"_rels/.rels", rels("word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                                  "officeDocument",
                             "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/officeDocument\" Target=\"https://example.invalid/x.xml\" "
                             "TargetMode=\"External\"/>")},
        {"word/document.xml", part("local")}},
       "local"},
      {"no relationships part", {{"word/document.xml", part("default")}}, "default"},
      {"a relationship to a missing part", {{"_rels/.rels", rels("/word/gone.xml")}, {"word/document.xml", part("fallback")}},
       "fallback"},
      {"an unreadable relationships part", {{"_rels/.rels", "<Relationships"}, {"word/document.xml", part("default")}},
       "default"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto docx = dir / "package.docx";
    Entries entries = c.entries;
    // The table is const, so the entries are copied before the content types part is put in front
    // of them.
    entries.insert(entries.begin(), {"[Content_Types].xml", "<Types/>"});
    tw::testing::write_zip(docx, entries);
    auto result = extract_source_text(docx, "docx");
    ASSERT_TRUE(result) << result.error().diagnostic();
    EXPECT_EQ(result->text, c.text);
  }
  // A package with no main part at all is not a Word document this version can read.
  for (const Entries& entries : {Entries{{"word/styles.xml", "<w:styles/>"}},
                                 Entries{{"_rels/.rels", rels("/word/gone.xml")}, {"word/styles.xml", "<w:styles/>"}}}) {
    // The second package tests both ways of finding the part at once: its relationship names a
    // part that is not there, and the default name is absent too.
    tw::testing::write_zip(dir / "nopart.docx", entries);
    auto result = extract_source_text(dir / "nopart.docx", "docx");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction);
    // The detail is searched for inside the message, which leaves room for other words around it.
    EXPECT_NE(result.error().text().find(docx_no_main_part_detail), std::string::npos) << result.error().text();
  }
}

// A resume with a sentence moved by tracked changes, read through the helper: once.
TEST(DocxPackage, AMovedSentenceIsReadOnce) {
  TempDir dir;
  const auto docx = dir / "moved.docx";
  // The first paragraph holds nothing but the text that was moved away, so it ends up empty and
  // leaves no line at the start. The sentence is read from moveTo, after the name.
  tw::testing::write_docx(docx, tw::testing::wordml_document(
                                    "<w:moveFromRangeStart w:id=\"0\" w:author=\"A\" w:name=\"move1\"/>"
                                    "<w:p><w:moveFrom w:id=\"1\" w:author=\"A\"><w:r><w:t>Led the team.</w:t></w:r></w:moveFrom></w:p>"
                                    "<w:moveFromRangeEnd w:id=\"0\"/><w:p><w:r><w:t>Jordan Example</w:t></w:r></w:p>"
                                    "<w:moveToRangeStart w:id=\"2\" w:author=\"A\" w:name=\"move1\"/>"
                                    "<w:p><w:moveTo w:id=\"3\" w:author=\"A\"><w:r><w:t>Led the team.</w:t></w:r></w:moveTo></w:p>"
                                    "<w:moveToRangeEnd w:id=\"2\"/>"));
  auto result = extract_source_text(docx, "docx");
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, "Jordan Example\nLed the team.");
}

TEST(DocxPackage, ATextBoxAsWordWritesItIsReadOnceWithTheTextAroundIt) {
  TempDir dir;
  const auto docx = dir / "resume.docx";
  // "Contact:" and " see the box." are two pieces of one paragraph with the box between them. The
  // box's address is written out first, and then the pieces join up as if the box were not there.
  tw::testing::write_docx(docx, tw::testing::wordml_text_box_document(
                                    "<w:p><w:r><w:t>Jordan Example</w:t></w:r></w:p>" +
                                    tw::testing::wordml_text_box_paragraph("Contact:", "jordan@example.invalid",
                                                                           " see the box.")));
  auto result = extract_source_text(docx, "docx");
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, "Jordan Example\njordan@example.invalid\nContact: see the box.");
}

TEST(DocxPackage, DamagedArchivesFailWithTheReadersText) {
  TempDir dir;
  // No main part.
  tw::testing::write_zip(dir / "nopart.docx", {{"word/styles.xml", "<w:styles/>"}});
  // A stored main part with one byte changed after zipping: the checksum no longer matches.
  const std::string xml = tw::testing::wordml_document("<w:p><w:r><w:t>checksum target</w:t></w:r></w:p>");
  // Stored without compression, the sentence stands in the file as plain bytes and can be searched
  // for below. In a compressed part it could not be found this way.
  tw::testing::write_docx(dir / "crc.docx", xml, /*stored=*/true);
  {
    std::string bytes = tw::testing::read_file(dir / "crc.docx");
    const auto at = bytes.find("checksum target");
    ASSERT_NE(at, std::string::npos);
    // One letter for another keeps the sizes and offsets in the archive right, so the checksum is
    // the only thing that no longer agrees.
    bytes[at] = 'C';
    write_file(dir / "crc.docx", bytes);
  }
  // Not an archive at all.
  std::mt19937 random(7);
  // The generator above starts from a fixed seed, so the 4096 bytes are the same on every run.
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  write_file(dir / "noise.docx", noise);

  for (const char* name : {"nopart.docx", "crc.docx", "noise.docx"}) {
    auto result = extract_source_text(dir / name, "docx");
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction) << name;
    // The wording comes from whatever rejects the archive and is not fixed here, but it must not
    // be empty.
    EXPECT_FALSE(result.error().text().empty()) << name;
  }
  auto missing = extract_source_text(dir / "absent.docx", "docx");
  ASSERT_FALSE(missing);
  // For a Word file, a path that cannot be opened is an Io error. The PDF test below expects the
  // general unreadable detail for the same situation.
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(DocxPackage, AMainPartOverTheLimitIsRefusedBeforeItIsInflated) {
  TempDir dir;
  // One byte over the limit, the smallest size that must be refused.
  tw::testing::write_docx_bomb(dir / "bomb.docx", docx_document_limit + 1);
  // Shows that the file is small on disk, under 4 MiB for more than 256 MiB of content. Its size
  // on disk passes the import limit, so the refusal has to come from the size of the part.
  EXPECT_LT(fs::file_size(dir / "bomb.docx"), 4u << 20);
  auto result = extract_source_text(dir / "bomb.docx", "docx");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction);
  EXPECT_EQ(result.error().text(), "The document text is larger than 256 MiB.");
}

TEST(PdfExtraction, TextLayerNormalisedWithTheLibraryVersion) {
  TempDir dir;
  // Two pages, the first with two lines and the second with one.
  tw::testing::write_pdf(dir / "two.pdf", {{"First page heading", "Acme Corp worked with me"}, {"Second page"}});
  auto result = extract_source_text(dir / "two.pdf", "pdf");
  ASSERT_TRUE(result) << result.error().diagnostic();
  // The loose searches come before the exact comparison, so a failure shows whether a phrase is
  // lost or just the layout differs.
  EXPECT_NE(result->text.find("First page heading"), std::string::npos) << result->text;
  EXPECT_NE(result->text.find("Acme Corp worked with me"), std::string::npos) << result->text;
  EXPECT_NE(result->text.find("Second page"), std::string::npos) << result->text;
  // Each page normalised, a form-feed line between pages where normalising the whole would
  // leave an empty one.
  EXPECT_EQ(result->text, "First page heading\nAcme Corp worked with me\n\f\nSecond page") << result->text;
  EXPECT_TRUE(result->warnings.empty());
  const std::string& version = result->extractor_version;
  EXPECT_TRUE(version.starts_with("poppler-") && version.ends_with("-v1")) << version;
  // 8 is the length of "poppler-", and 11 is that plus the three characters of "-v1", so what is
  // left is the part between them.
  const std::string middle = version.substr(8, version.size() - 11);  // "<major>.<minor>"
  EXPECT_EQ(middle.find_first_not_of("0123456789."), std::string::npos) << version;
  // Exactly one dot: the version holds two numbers, so a third would not pass.
  EXPECT_EQ(std::count(middle.begin(), middle.end(), '.'), 1) << version;
  EXPECT_EQ(result->extractor_version, pdf_extractor_version());
}

// Comparing words leaves out line breaks and spacing, which may differ between layouts, and keeps
// the order, which may not. The pieces are copied into strings, so the result stays valid when a
// temporary text is passed in.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for (const auto piece : split_white_space(text)) out.emplace_back(piece);
  return out;
}

// A page turned as viewers save it (its /Rotate) or drawn turned (its text matrix) reads as it
// reads upright, in the order a person reads it once the page is turned to read: a manual's
// headings top down with each paragraph's lines in order, as pdftotext reads the page upright,
// and a resume's dates beside their roles. (pdftotext itself reads a page turned a quarter
// counterclockwise bottom up, block by block.)
TEST(PdfExtraction, ATurnedPageReadsAsItReadsUpright) {
  TempDir dir;
  using tw::testing::PlacedText;
  // Each entry gives x, y, text and size. y grows down the page, so the order in the list is the
  // order in which the manual is read.
  const std::vector<PlacedText> manual = {
      {72, 80, "1 Introduction", 16},
      {72, 110, "This manual answers the questions asked most often about the", 11},
      {72, 124, "package: how to install it, how to keep it current and where", 11},
      {72, 138, "to report a fault that the answers here do not cover.", 11},
      {72, 180, "2 Installing the package", 16},
      {72, 210, "Binary builds exist for the common systems. A build from the", 11},
      {72, 224, "sources needs a compiler and the libraries listed below.", 11},
      {72, 266, "3 Reporting faults", 16},
      {72, 296, "Say what you did, what you expected and what happened instead,", 11},
      {72, 310, "with the smallest example that shows it.", 11}};
  // Each date shares its y with a role and stands far to the right, so the two belong to one line
  // although they are drawn apart.
  const std::vector<PlacedText> resume = {
      {72, 80, "Jane Roe", 18},
      {72, 110, "Work Experience", 14},
      {72, 136, "Data Lead | Acme Corp", 11},
      {460, 136, "2019 - Present", 11},
      {72, 152, "- Launched the mobile client, which increased weekly", 11},
      {72, 166, "active users by 40%.", 11},
      {72, 190, "Analyst | Globex", 11},
      {472, 190, "2016 - 2019", 11},
      {72, 206, "- Built the weekly reporting for twelve teams.", 11}};
  const auto read_words = [&](const std::vector<PlacedText>& page, int page_rotate, int text_turn) {
    const fs::path pdf = dir / ("turned-" + std::to_string(page_rotate) + "-" + std::to_string(text_turn) + ".pdf");
    tw::testing::write_turned_pdf(pdf, page, page_rotate, text_turn);
    auto result = extract_source_text(pdf, "pdf");
    // An EXPECT, because a failed ASSERT returns without a value and this lambda has to return a
    // list. On failure it gives an empty list, which then fails the caller's comparison too.
    EXPECT_TRUE(result) << result.error().diagnostic();
    return result ? words_of(result->text) : std::vector<std::string>{};
  };
  // Upright, the manual reads as pdftotext reads it and as it was typed; the resume's dates
  // follow their roles.
  const fs::path reference = dir / "pdftotext.txt";
  // The upright page checks the ground first. If pdftotext and the typed text did not agree here,
  // the comparisons of turned pages below would mean little.
  tw::testing::write_turned_pdf(dir / "upright.pdf", manual, 0, 0);
  ASSERT_EQ(std::system(("pdftotext -q -enc UTF-8 '" + (dir / "upright.pdf").string() + "' '" + reference.string() + "'")
                            .c_str()),
            0);
  std::string typed;
  for (const auto& line : manual) typed += line.text + "\n";
  ASSERT_EQ(words_of(tw::testing::read_file(reference)), words_of(typed));
  ASSERT_EQ(read_words(manual, 0, 0), words_of(typed));
  const std::vector<std::string> resume_upright = read_words(resume, 0, 0);
  // The first twelve words end with "2019 - Present", so the date must follow its role and not
  // come after the whole column.
  ASSERT_EQ(words_of("Jane Roe Work Experience Data Lead | Acme Corp 2019 - Present"),
            std::vector<std::string>(resume_upright.begin(), resume_upright.begin() + 12));

  struct Case {
    int page_rotate;
    int text_turn;
  };
  // Three cases turn the page alone, three turn the text alone, and four do both. In those four
  // neither value tells how the text stands, so the reader has to combine them.
  const std::vector<Case> cases = {{90, 0},  {180, 0}, {270, 0},  {0, 90},   {0, 180},
                                   {0, 270}, {90, 270}, {270, 90}, {180, 180}, {90, 90}};
  for (const auto& c : cases) {
    const std::string what = "/Rotate " + std::to_string(c.page_rotate) + ", text turned " + std::to_string(c.text_turn);
    // The manual is held against the typed words. The resume is held against its own upright
    // reading, of which the test has checked the beginning.
    EXPECT_EQ(read_words(manual, c.page_rotate, c.text_turn), words_of(typed)) << "manual, " << what;
    EXPECT_EQ(read_words(resume, c.page_rotate, c.text_turn), resume_upright) << "resume, " << what;
  }
}

TEST(PdfExtraction, APageThatOnlyDrawsHasNoTextAndWarns) {
  TempDir dir;
  // One page with no lines of text on it.
  tw::testing::write_pdf(dir / "scan.pdf", {{}});
  auto result = extract_source_text(dir / "scan.pdf", "pdf");
  // A page without text is not a failure: the result is empty and the warning tells the user why.
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, "");
  EXPECT_EQ(result->warnings, std::vector<std::string>{std::string(pdf_no_text_warning)});
}

// The glyph's text is U+0000 then "b": the NUL goes, "b" and the rest of the page stay, exactly
// as the library's own command-line tool reads the page, less the NUL.
TEST(PdfExtraction, AGlyphMappedToNulLosesOnlyThatCharacter) {
  TempDir dir;
  const auto pdf = dir / "nul.pdf";
  tw::testing::write_nul_glyph_pdf(pdf);
  auto result = extract_source_text(pdf, "pdf");
  ASSERT_TRUE(result) << result.error().diagnostic();
  // The NUL is looked for first, and then the text on both sides of where it stood, so dropping
  // the whole glyph or the rest of the page would show.
  EXPECT_EQ(result->text.find('\0'), std::string::npos);
  EXPECT_NE(result->text.find("b after"), std::string::npos) << result->text;
  EXPECT_NE(result->text.find("second line"), std::string::npos) << result->text;

  const auto reference_file = dir / "reference.txt";
  const std::string command = "pdftotext '" + pdf.string() + "' '" + reference_file.string() + "' 2>/dev/null";
  // Without pdftotext the rest is skipped, not failed. The checks above do not need it and have
  // run by then.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "pdftotext is not available";
  std::string reference = tw::testing::read_file(reference_file);
  // If the fixture gave no NUL, the comparison below would pass without testing anything.
  ASSERT_NE(reference.find('\0'), std::string::npos) << "the fixture no longer yields U+0000";
  std::erase(reference, '\0');
  // The reference goes through the same normalising as the extractor's text, so the two differ in
  // nothing but what became of the NUL.
  EXPECT_EQ(result->text, normalize_extracted_text(reference));
  // The whole results are compared, so version and warnings have to agree between the two ways of
  // calling as well as the text.
  EXPECT_EQ(extract_source_text_in_process(pdf, "pdf"), result);
}

// A font without a map to text whose glyphs are named by their codes reaches the reader as its
// codes. TeX's text encoding sets quotes, guillemets, dashes and ligatures at control positions
// and accented capitals at 0x80-0x9F; its symbols companion sets the bullet and daggers there.
// Each is read as the glyph it is, and so is a high code where the encoding parts from Latin-1;
// other codes stay as the library reads them.
TEST(PdfExtraction, ControlCodesOfAFontWithoutTextMapReadAsTheTexEncodingsGlyphs) {
  const struct {
    // Some literals are split in two because a hex escape takes in all the hex digits that follow:
    // "\x1Dat" would read the a as part of the number.
    std::string codes;
    // The code alone does not settle the glyph. BF is the pound sign in the text encoding and the
    // euro in the companion, where A3 is the pound, so the reader has to find out which encoding a
    // piece uses. Ligatures come out as separate letters: 1C is "fi", 1B is "ff" and 1D is "fl".
    std::string text;
  } cases[] = {
      {"May 2020\x15Present", "May 2020\u2013Present"},
      {"2016\x16now", "2016\u2014now"},
      {"the \x1Crst bake-o\x1B, \x1D" "at \x1E\x1F", "the first bake-off, flat ffiffl"},
      {"\x10quoted\x11 \x13guillemets\x14 \x12low\x10 \x0Esingle\x0F", "\u201Cquoted\u201D \u00ABguillemets\u00BB "
                                                                        "\u201Elow\u201C \u2039single\u203A"},
      {"\x8Aukasz \x92imon \x9B" "aneta Ren\xE9" "e", "\u0141ukasz \u0160imon \u017Baneta Ren\u00E9e"},
      // The companion sets no letters.
      {"\x88 \x84 \x97 \x9E", "\u2022 \u2020 \u2122 \u25E6"},
      // Above 0xA0 the text encoding follows Latin-1 only in part: small accented letters, the
      // inverted marks, the pound, OE and sharp s sit elsewhere.
      {"\xBF" "400M in Stra\xFF" "e, \xA3" "esk\xE1 \xAA\xF3" "d\xB9, \xD7uvres \xBEqu\xE9?",
       "\u00A3" "400M in Stra\u00DF" "e, \u010D" "esk\u00E1 \u0142\u00F3" "d\u017A, \u0152uvres \u00BFqu\u00E9?"},
      // The companion's euro stands where the text encoding's pound does.
      {"\xBF" "310M \xA3" "400M \xA5" "9 \xB0 \xBB" "2", "\u20AC" "310M \u00A3" "400M \u00A5" "9 \u00B0 \u221A" "2"},
  };
  std::vector<std::string> lines;
  std::string expected;
  for (const auto& c : cases) {
    // All the cases go into one document, a line each, so text in one encoding stands beside text
    // in the other and must not affect how that is read.
    lines.push_back(c.codes);
    expected += (expected.empty() ? "" : "\n") + c.text;
  }
  TempDir dir;
  const auto pdf = dir / "tex.pdf";
  tw::testing::write_code_named_font_pdf(pdf, lines);
  auto result = extract_source_text(pdf, "pdf");
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->text, expected);
  EXPECT_EQ(extract_source_text_in_process(pdf, "pdf"), result);

  // A font that names its glyphs reads them by their names, high codes too.
  const auto named = dir / "named.pdf";
  // The same high codes in a font that names its glyphs: BF is the inverted question mark here,
  // not the pound. The remapping must therefore depend on the font and not on the code.
  tw::testing::write_turned_pdf(named, {{72, 100, "\xBF" "Cu\xA3nto? \xA5" "5"}}, 0, 0);
  auto read = extract_source_text(named, "pdf");
  ASSERT_TRUE(read) << read.error().diagnostic();
  EXPECT_EQ(read->text, "\u00BF" "Cu\u00A3nto? \u00A5" "5");
}

// The library clips the CropBox to the MediaBox. Where nothing is left (a CropBox outside the
// page or of no area) the page reads within its MediaBox, as viewers show it; a real crop still
// keeps the text outside it away.
TEST(PdfExtraction, AnEmptyCropReadsTheMediaBoxAndARealCropStillClips) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* crop;
    // low and high say whether the line near the bottom and the one near the top should be read.
    bool low;
    bool high;
  };
  // Boxes are given as left, bottom, right, top, with the origin at the lower left, so [0 0 600
  // 400] is the lower half of a page 600 wide and 800 high. The two half pages show that falling
  // back to the whole page does not happen for a crop that leaves something.
  const std::vector<Case> cases = {
      {"no crop", "", true, true},
      {"crop of no area at the far corner", "[600 800 600 800]", true, true},
      {"crop wholly outside the page", "[700 900 800 1000]", true, true},
      {"crop of no width", "[100 0 100 800]", true, true},
      {"lower half", "[0 0 600 400]", true, false},
      {"upper half", "[0 400 600 800]", false, true},
  };
  for (const auto& c : cases) {
    const fs::path pdf = dir / "boxed.pdf";
    tw::testing::write_boxed_pdf(pdf, "[0 0 600 800]", c.crop);
    auto result = extract_source_text(pdf, "pdf");
    ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
    // Found or not is compared with the flag, so a line that should be clipped away fails the test
    // if it appears.
    EXPECT_EQ(result->text.find("Low line of the page") != std::string::npos, c.low) << c.name << ": " << result->text;
    EXPECT_EQ(result->text.find("High line of the page") != std::string::npos, c.high) << c.name << ": " << result->text;
    EXPECT_TRUE(result->warnings.empty()) << c.name;
  }
}

// A page tree the library cannot walk to any page is a damaged file, not a scan without text.
TEST(PdfExtraction, APageTreeThatReachesNoPageIsUnreadable) {
  TempDir dir;
  // The trees are valid objects in themselves. What they share is that no page can be reached from
  // them: an empty list, a count with no list, and a number in place of a tree.
  const std::vector<std::string> trees = {
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /Pages /Count 1 >>",  // a count but no kids
      "42",                           // not a page tree at all
  };
  for (const std::string& tree : trees) {
    const fs::path pdf = dir / "pageless.pdf";
    tw::testing::write_pageless_pdf(pdf, tree);
    // The fixture does hold a page with text, as the last check shows. An empty result with the
    // no-text warning would thus tell the user something untrue about the file.
    EXPECT_EQ(detail_of(extract_source_text(pdf, "pdf")), pdf_unreadable_detail) << tree;
  }
  // The same file with a tree that reaches its page reads.
  tw::testing::write_pageless_pdf(dir / "paged.pdf", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  auto paged = extract_source_text(dir / "paged.pdf", "pdf");
  ASSERT_TRUE(paged) << paged.error().diagnostic();
  EXPECT_NE(paged->text.find("Text no page tree reaches"), std::string::npos) << paged->text;
}

TEST(PdfExtraction, DamagedAndLockedFilesFailWithFixedDetails) {
  TempDir dir;
  tw::testing::write_pdf(dir / "whole.pdf", {{"Some text here"}});
  const std::string whole = tw::testing::read_file(dir / "whole.pdf");
  // A PDF keeps its cross-reference table and trailer at the end, so the first third of the file
  // has lost both.
  write_file(dir / "truncated.pdf", whole.substr(0, whole.size() / 3));
  write_file(dir / "garbage.pdf", "not a pdf at all");
  tw::testing::write_locked_pdf(dir / "locked.pdf", "Secret plans", "open sesame");

  EXPECT_EQ(detail_of(extract_source_text(dir / "truncated.pdf", "pdf")), pdf_unreadable_detail);
  EXPECT_EQ(detail_of(extract_source_text(dir / "garbage.pdf", "pdf")), pdf_unreadable_detail);
  // A path that does not exist gets the same detail as a damaged file, unlike the Io error that
  // text and Word files give.
  EXPECT_EQ(detail_of(extract_source_text(dir / "absent.pdf", "pdf")), pdf_unreadable_detail);
  auto locked = extract_source_text(dir / "locked.pdf", "pdf");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), ErrorKind::DocumentExtraction);
  // A password has its own detail, so the user can tell a locked file from a broken one.
  EXPECT_EQ(locked.error().text(), pdf_locked_detail);
}

}  // namespace
}  // namespace tw::services::import

namespace tw::services::import {
namespace {

// The archive's directory claims a small main part; the inflated data is larger than the
// limit. Reading stops at the limit whatever the header said.
TEST(DocxPackage, ReadingStopsAtTheLimitWhenTheDirectoryUnderstatesTheSize) {
  tw::testing::TempDir dir;
  const auto path = dir / "liar.docx";
  // The real content is 1 MiB over the limit, so the limit is reached before the data ends.
  tw::testing::write_docx_bomb(path, docx_document_limit + (1u << 20));
  std::string bytes = tw::testing::read_file(path);
  // Overwrites four bytes in place at a fixed distance from the signature. Nothing moves, so the
  // archive's offsets stay right. An ASSERT that fails in here leaves the lambda and not the test.
  auto patch_size = [&](std::string_view signature, std::size_t size_offset) {
    std::size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    const std::uint32_t small = 1000;
    // memcpy is used because the field may lie at any address. ZIP stores numbers with the low
    // byte first, so this writes the right value on a little-endian machine.
    std::memcpy(&bytes[at + size_offset], &small, sizeof small);
  };
  patch_size(std::string_view("PK\x01\x02", 4), 24);  // central directory: uncompressed size
  // The size is held in two places, and both are changed so that the archive tells the same story
  // in each.
  patch_size(std::string_view("PK\x03\x04", 4), 22);  // local header: uncompressed size
  tw::testing::write_file(path, bytes);
  auto result = extract_source_text(path, "docx");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction);
  // The refusal may come from the limit or from the sizes that do not agree, so the test asks for
  // a message without fixing its words.
  EXPECT_FALSE(result.error().text().empty());
}

}  // namespace
}  // namespace tw::services::import
