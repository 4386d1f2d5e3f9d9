#include "services/import/extraction_helper.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include <poppler/Error.h>

#include "services/import/document_reader.hpp"
#include "services/import/extraction_child.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_EXTRACT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TW_EXTRACT_UNDER_ASAN 1
#endif

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(extraction_exit_write_failed);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The framed answer without copying the text into the frame: the text is the last field.
void write_answer(int fd, const std::expected<ExtractedText, AppError>& answer) {
  if (!answer) {
    write_all(fd, encode_extraction_answer(answer));
    return;
  }
  write_all(fd, encode_extraction_answer_head(*answer));
  write_all(fd, answer->text);
}

// A damaged PDF can make the library complain for every byte it reads; only the first
// complaints go out, and the caller keeps fewer still.
void capped_library_error(ErrorCategory, Goffset position, const char* message) {
  // Pages may be read on two threads.
  static std::atomic<std::size_t> written = 0;
  if (written >= extraction_diagnostics_limit) return;
  char line[512];
  const int n = std::snprintf(line, sizeof line, "PDF error at %lld: %s\n", static_cast<long long>(position),
                              message != nullptr ? message : "");
  if (n <= 0) return;
  const std::size_t size = std::min(static_cast<std::size_t>(n), sizeof line - 1);
  written += size;
  const ssize_t ignored = ::write(STDERR_FILENO, line, size);
  (void)ignored;
}

[[noreturn]] void out_of_memory() { ::_exit(extraction_exit_out_of_memory); }

void limit_self(std::uint64_t cpu_seconds, std::uint64_t memory_bytes) {
  // Past the soft limit the kernel sends SIGXCPU, past the hard one SIGKILL.
  const rlimit cpu{static_cast<rlim_t>(cpu_seconds), static_cast<rlim_t>(cpu_seconds + 1)};
  ::setrlimit(RLIMIT_CPU, &cpu);
  const rlimit core{0, 0};
  ::setrlimit(RLIMIT_CORE, &core);
#ifndef TW_EXTRACT_UNDER_ASAN
  // The address sanitizer reserves terabytes of address space up front, so in such a build
  // only the caller's watch on resident memory holds.
  const rlimit memory{static_cast<rlim_t>(memory_bytes), static_cast<rlim_t>(memory_bytes)};
  ::setrlimit(RLIMIT_AS, &memory);
#else
  (void)memory_bytes;
#endif
}

std::optional<std::uint64_t> parse_number(const char* text) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

int run_extraction_helper(int argc, char** argv) {
  if (argc != 5) return extraction_exit_usage;
  const auto cpu_seconds = parse_number(argv[1]);
  const auto memory_bytes = parse_number(argv[2]);
  const std::string_view extension = argv[3];
  const auto parent = parse_number(argv[4]);
  if (!cpu_seconds || !memory_bytes || !parent || (extension != "pdf" && extension != "docx")) return extraction_exit_usage;
  struct stat document{};
  if (::fstat(extraction_document_fd, &document) != 0 || !S_ISREG(document.st_mode)) return extraction_exit_usage;
  // The caller's thread waits for this process until it ends; should the caller die (the
  // window closed mid-import), this process goes with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (static_cast<std::uint64_t>(::getppid()) != *parent) ::_exit(extraction_exit_usage);
  limit_self(*cpu_seconds, *memory_bytes);
  std::set_new_handler(out_of_memory);
  setErrorCallback(capped_library_error);
  try {
    // The libraries open files by name: this one is the inherited descriptor itself.
    const auto answer = extract_source_text_in_process(fs::path("/proc/self/fd/" + std::to_string(extraction_document_fd)), extension);
    write_answer(STDOUT_FILENO, answer);
  } catch (...) {
    ::_exit(extraction_exit_unexpected);
  }
  // No exit handlers: the answer is out, and nothing else of this process matters.
  ::_exit(0);
}

}  // namespace tw::services::import
