/*
 * Runs the functions of tw::io against real files in a temporary folder and compares what is on
 * disk afterwards with what was asked for. Most content is read back, through read_json or as raw
 * bytes, so that a fault in either direction shows; failures are told apart by the code in the
 * error payload. Two tests fork a child, one to write without root's rights and one to be killed
 * while writing. The streaming test changes the CPU mask and the placement watcher, which outlast
 * the test unless they are put back.
 */
#include "io_utils/json_file.hpp"

#include <csignal>
#include <cstring>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include "io_utils/streamed_vault_write.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "support/vault_fixture.hpp"

namespace {

struct Sample {
  std::uint32_t schema_version = 1;
  std::string name;
  std::map<std::string, nlohmann::json> metadata;
  std::vector<std::string> tags;
};

}  // namespace

namespace tw::json {
// schemaVersion and name must be present, which the missing-field tests rely on; metadata and tags
// may be absent. The order of this tuple is the order in which the members are written.
template <>
struct RecordDecl<Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("schemaVersion", &Sample::schema_version),
                                                 field("name", &Sample::name),
                                                 defaulted("metadata", &Sample::metadata),
                                                 defaulted("tags", &Sample::tags));
};
}  // namespace tw::json

namespace {

using tw::testing::folder_names;
using tw::testing::read_file;
using tw::testing::TempDir;
using tw::testing::write_file;
namespace fs = std::filesystem;

std::string code_of(const tw::AppError& e) { return tw::to_error_payload(e).code; }

TEST(AtomicJsonFile, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
  TempDir dir;
  const auto target = dir / "a/b/c/record.json";
  ASSERT_TRUE(tw::io::write_json_atomic(target, Sample{1, "first", {}, {}}));
  EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"record.json"});
  ASSERT_TRUE(tw::io::write_json_atomic(target, Sample{1, "second", {}, {}}));
  EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"record.json"});
  auto back = tw::io::read_json<Sample>(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "second");
}

TEST(AtomicJsonFile, WritesPrettyTextInDeclaredOrderWithoutFinalNewline) {
  TempDir dir;
  const auto target = dir / "r.json";
  // The metadata is given as zeta, alpha, but std::map keeps its keys sorted, so the expected text
  // has alpha first. The record's own members keep their declared order.
  Sample s{7, "x", {{"zeta", 1}, {"alpha", nlohmann::json::object()}}, {}};
  ASSERT_TRUE(tw::io::write_json_atomic(target, s));
  EXPECT_EQ(read_file(target),
            "{\n"
            "  \"schemaVersion\": 7,\n"
            "  \"name\": \"x\",\n"
            "  \"metadata\": {\n"
            "    \"alpha\": {},\n"
            "    \"zeta\": 1\n"
            "  },\n"
            "  \"tags\": []\n"
            "}");
}

TEST(AtomicJsonFile, RemovesABackupLeftByAnInterruptedWrite) {
  TempDir dir;
  const auto target = dir / "vault.json";
  // The backup name is a dot, the target's file name and .previous. It has to match what the
  // writer looks for, or the file would survive and show in the listing below.
  write_file(dir / ".vault.json.previous", "{\"old\": true}");
  ASSERT_TRUE(tw::io::write_json_atomic(target, Sample{1, "n", {}, {}}));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"vault.json"});
}

TEST(AtomicJsonFile, TargetThatIsAFolderFailsAndStaysAFolder) {
  TempDir dir;
  const auto target = dir / "vault.json";
  fs::create_directories(target / "inside");
  auto written = tw::io::write_json_atomic(target, Sample{1, "n", {}, {}});
  ASSERT_FALSE(written);
  EXPECT_EQ(code_of(written.error()), "io_error");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST(AtomicJsonFile, PathsWithoutAUsableNameAreRefused) {
  TempDir dir;
  // Refused in turn are an empty path, the root, a last component of .. and a name with the byte
  // 0xFF, which cannot occur in UTF-8.
  for (const fs::path& bad : {fs::path(""), fs::path("/"), dir / "..", dir / "bad\xff" ".json"}) {
    auto written = tw::io::write_json_atomic(bad, Sample{});
    ASSERT_FALSE(written) << bad;
    EXPECT_EQ(code_of(written.error()), "invalid_path") << bad;
  }
}

TEST(AtomicJsonFile, ReadOnlyFolderFailsWithIoAndKeepsTheOldContent) {
  TempDir dir;
  const auto folder = dir / "locked";
  const auto target = folder / "r.json";
  // The old content has to be written while the folder is still writable. After that, 0555 blocks
  // new entries in it, and 0755 on the folder above lets another user pass through.
  ASSERT_TRUE(tw::io::write_json_atomic(target, Sample{1, "old", {}, {}}));
  ::chmod(folder.c_str(), 0555);
  ::chmod(dir.path().c_str(), 0755);
  // Root ignores permission bits: run the write as an unprivileged user then.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // so. The child reports by exit status: 0 for the expected io_error, 1 if the write succeeded,
    // 2 for another error code, 3 if the rights could not be dropped.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto written = tw::io::write_json_atomic(target, Sample{1, "new", {}, {}});
    // _exit skips destructors and exit handlers, so the child's copies of the TempDir and the test
    // runner do nothing on the way out.
    if (written) ::_exit(1);
    ::_exit(tw::to_error_payload(written.error()).code == "io_error" ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::chmod(folder.c_str(), 0755);
  auto back = tw::io::read_json<Sample>(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "old");
}

TEST(AtomicJsonFile, PrivateFilesAreOwnerOnly) {
  TempDir dir;
  const auto target = dir / "prefs.json";
  ASSERT_TRUE(tw::io::write_private_text_atomic(target, "{}"));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicJsonFile, ExclusiveCreationHasOneWinner) {
  TempDir dir;
  const auto target = dir / "vault.json";
  // The result has two layers: the expected says whether the operation worked, the bool inside
  // whether this call created the file. Finding the file already there is therefore a success that
  // holds false.
  auto first = tw::io::create_text_exclusive(target, "{\"n\":1}");
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto second = tw::io::create_text_exclusive(target, "{\"n\":2}");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(read_file(target), "{\"n\":1}");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"vault.json"});
}

struct ReadCase {
  const char* label;
  std::string bytes;
  const char* code;
};

TEST(ReadJson, RefusesWhatIsNotOneRecord) {
  // Bytes that are not UTF-8 give io_error, faults in the JSON itself json_error. In the last row
  // 0xC3 calls for a continuation byte, but 0x28 is an opening parenthesis.
  const std::vector<ReadCase> cases = {
      {"byte-order mark", "\xEF\xBB\xBF{\"schemaVersion\":1,\"name\":\"a\"}", "json_error"},
      {"two objects", "{\"schemaVersion\":1,\"name\":\"a\"}{\"schemaVersion\":1,\"name\":\"b\"}", "json_error"},
      {"missing field", "{\"schemaVersion\":1}", "json_error"},
      {"not UTF-8", "{\"schemaVersion\":1,\"name\":\"\xC3\x28\"}", "io_error"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const auto p = dir / "case.json";
    write_file(p, c.bytes);
    auto r = tw::io::read_json<Sample>(p);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(code_of(r.error()), c.code) << c.label;
  }
  auto missing = tw::io::read_json<Sample>(dir / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "io_error");
}

TEST(ReadJson, MissingFieldMessageNamesTheKeyAndPosition) {
  TempDir dir;
  write_file(dir / "r.json", "{\"schemaVersion\": 1}");
  auto r = tw::io::read_json<Sample>(dir / "r.json");
  ASSERT_FALSE(r);
  const auto payload = tw::to_error_payload(r.error());
  EXPECT_TRUE(payload.message.starts_with("JSON operation failed: ")) << payload.message;
  EXPECT_NE(payload.message.find("missing field `name`"), std::string::npos) << payload.message;
  EXPECT_NE(payload.message.find(" at line 1 column"), std::string::npos) << payload.message;
}

std::string reference_sha256(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string hex;
  for (unsigned char b : d) {
    // High half first, then the low half: the byte 0xe3 gives e (14) and then 3.
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

TEST(Sha256File, MatchesTheDigestAcrossBlockBoundaries) {
  TempDir dir;
  // The fixed seed gives the same bytes on each run. The sizes lie just under, on and just over
  // 65536, and 3 * 65536 + 11 = 196619 adds several blocks with a short rest.
  std::mt19937 rng(42);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                           std::size_t{65537}, std::size_t{3 * 65536 + 11}}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const auto p = dir / ("f" + std::to_string(size));
    write_file(p, bytes);
    auto hex = tw::io::sha256_file_hex(p);
    ASSERT_TRUE(hex) << size;
    EXPECT_EQ(*hex, reference_sha256(bytes)) << size;
  }
  auto empty = tw::io::sha256_file_hex(dir / "f0");
  EXPECT_EQ(*empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto missing = tw::io::sha256_file_hex(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "io_error");
}

// What a watched write tells its watcher is the SHA-256 of exactly the bytes it put in place,
// whether the hash ran beside the writing (a large file, another processor there) or in the
// writer (a small file, or one processor): pieces of every size, some larger than the hashing
// helper takes at once, in order.
std::string announced_sha256;
// The digest goes into the global above because a plain function pointer carries no state. The
// empty result reports success to the writer.
std::expected<void, tw::AppError> keep_announced_hash(const fs::path&, std::string_view, const tw::io::PlacedFile& placed) {
  announced_sha256 = placed.sha256;
  return {};
}

TEST(StreamedVaultWrite, TellsTheWatcherTheDigestOfTheBytesItWrote) {
  TempDir dir;
  const fs::path vault = dir / "v";
  fs::create_directories(vault);
  cpu_set_t all;
  // Processor 0 need not be open to this process, so the single-processor mask takes the first one
  // set in the current mask.
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  // The destructor puts back the CPU mask and removes the watcher even when a failed ASSERT
  // returns early. Without it, later tests in this process could run on one processor with the
  // watcher still set.
  struct Restore {
    cpu_set_t mask;
    ~Restore() {
      ::sched_setaffinity(0, sizeof mask, &mask);
      tw::io::watch_placements(nullptr);
    }
  } restore{all};
  tw::io::watch_placements(&keep_announced_hash);
  // The writer is fed these sizes in rotation. A 1000-byte file goes out as 1 byte and then 999,
  // since 4095 is more than is left.
  const std::size_t pieces[] = {1, 4095, (std::size_t{1} << 20) + 7, 3 << 20, 65536};
  int n = 0;
  for (const bool one_processor : {false, true}) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof(cpu_set_t), one_processor ? &one : &all), 0);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, (std::size_t{8} << 20) - 1, (std::size_t{12} << 20) + 13}) {
      SCOPED_TRACE(std::to_string(size) + (one_processor ? " bytes on one processor" : " bytes"));
      std::string bytes(size, '\0');
      std::uint64_t x = 0x9E3779B97F4A7C15ull + size;
      // Fills eight bytes a step from a linear congruential generator. The last copy is cut to
      // what is left: with 8388607 bytes, the step at 8388600 copies 7.
      for (std::size_t at = 0; at < size; at += sizeof x) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        std::memcpy(bytes.data() + at, &x, std::min(sizeof x, size - at));
      }
      // Cleared so that a watcher that was not called shows as an empty string and not as the
      // digest of the file before.
      announced_sha256.clear();
      const fs::path path = vault / ("f" + std::to_string(n++));
      ASSERT_TRUE(tw::io::write_vault_atomic_streamed(vault, path, [&](tw::io::WriteBehind& out) {
        std::string_view rest = bytes;
        for (std::size_t k = 0; !rest.empty(); ++k) {
          const std::size_t take = std::min(rest.size(), pieces[k % std::size(pieces)]);
          if (!out.write(rest.substr(0, take))) return false;
          rest.remove_prefix(take);
        }
        return true;
      }));
      EXPECT_TRUE(read_file(path) == bytes);
      EXPECT_EQ(announced_sha256, reference_sha256(bytes));
    }
  }
}

// A large file is read and checked piece by piece (a mebibyte a read): a sequence cut by a
// piece's end is still whole, a broken one is refused wherever it falls.
TEST(ReadVaultUtf8, ChecksSequencesWhereverTheReadPiecesEnd) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::size_t at;  // bytes of 'a' before `middle`
    std::string middle;
    bool valid;
  };
  // With kPiece - 1 the first byte of the four-byte emoji ends one piece and the other three begin
  // the next; kPiece - 2 splits it two and two. The refused rows put stray continuation bytes,
  // sequences cut short and a surrogate at the same borders.
  const Case cases[] = {
      {kPiece - 3, emoji, true},      {kPiece - 2, emoji, true},     {kPiece - 1, emoji, true},
      {kPiece, emoji, true},          {kPiece - 2, "\xE2\x82\xAC", true}, {8 * kPiece - 1, emoji, true},
      {kPiece - 1, "\x80", false},     {kPiece, "\x80\x80\x80\x80", false},  {kPiece - 2, "\xF0\x9F\x98", false},
      {kPiece - 1, "\xC3\x28", false}, {3 * kPiece - 3, "\xED\xA0\x80", false},  // a surrogate
  };
  TempDir dir;
  for (const auto& c : cases) {
    for (const bool at_end : {false, true}) {
      SCOPED_TRACE(std::to_string(c.at) + (at_end ? " at the end" : " in the middle"));
      std::string bytes(c.at, 'a');
      bytes += c.middle;
      if (!at_end) bytes += std::string(kPiece / 2, 'b');
      write_file(dir / "f.txt", bytes);
      auto read = tw::io::read_vault_utf8(dir.path(), dir / "f.txt");
      if (c.valid) {
        ASSERT_TRUE(read) << read.error().diagnostic();
        EXPECT_TRUE(*read == bytes);
      } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(code_of(read.error()), "io_error");
        EXPECT_NE(read.error().diagnostic().find("f.txt: stream did not contain valid UTF-8"), std::string::npos)
            << read.error().diagnostic();
      }
    }
  }
}

TEST(VaultRelativePath, StripsWholeComponentsOfTheRoot) {
  struct Case {
    fs::path root, path;
    std::optional<std::string> expected;
  };
  // nullopt stands for a refusal. /v/vault2 starts with the same characters as /v/vault but is a
  // different component, so it is refused; the root itself gives an empty string, and backslashes
  // come out as slashes.
  const std::vector<Case> cases = {
      {"/v/vault", "/v/vault/sources\\resumes\\cv.pdf", "sources/resumes/cv.pdf"},
      {"/v/vault", "/v/vault/sources/resumes/cv.pdf", "sources/resumes/cv.pdf"},
      {"/v/vault/", "/v/vault/a.txt", "a.txt"},
      {"/v/vault", "/v/vault", ""},
      {"/v/vault", "/v/vault2/a.txt", std::nullopt},
      {"/v/vault", "/v/other/a.txt", std::nullopt},
      {"/v/vault", "/v", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = tw::io::vault_relative_path(c.root, c.path);
    if (c.expected) {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(*r, *c.expected) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(code_of(r.error()), "invalid_path");
    }
  }
}

// A child rewrites one file in a loop and is killed at a random moment; the
// file must then hold one complete version, never a gap or a torn write.
TEST(AtomicJsonFileCrash, KilledWriterLeavesOldOrNewContent) {
  TempDir dir;
  const auto target = dir / "state.json";
  // The whole record follows from i, so the parent can rebuild it from the schema_version it
  // finds. For i = 30 there are 50 + 30 = 80 tags, each of twenty letters e, since 30 % 26 = 4.
  auto version = [](int i) {
    Sample s;
    s.schema_version = static_cast<std::uint32_t>(i);
    s.name = "version " + std::to_string(i);
    s.tags.assign(static_cast<std::size_t>(50 + i % 200), std::string(20, static_cast<char>('a' + i % 26)));
    return s;
  };
  // Version 0 is in place before the first fork, so a child killed before it finishes a write
  // still leaves a readable file.
  ASSERT_TRUE(tw::io::write_json_atomic(target, version(0)));
  std::mt19937 rng(7);
  for (int round = 0; round < 25; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves this loop only through a failed write, so a normal exit tells the parent
      // that writing failed. The parent waits 1000 to 20999 microseconds before the kill.
      for (int i = 1;; ++i)
        if (!tw::io::write_json_atomic(target, version(i))) ::_exit(1);
    }
    ::usleep(1000 + rng() % 20000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
    auto back = tw::io::read_json<Sample>(target);
    ASSERT_TRUE(back) << "round " << round;
    const auto expected = version(static_cast<int>(back->schema_version));
    EXPECT_EQ(back->name, expected.name);
    EXPECT_EQ(back->tags, expected.tags);
  }
}

}  // namespace
