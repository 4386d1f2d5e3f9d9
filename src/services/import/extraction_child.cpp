#include "services/import/extraction_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

extern char** environ;

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

// The answer is at most the document limit and its framing.
constexpr std::size_t answer_limit = docx_document_limit + 64 * 1024;
// How much is read from one pipe before the limits are looked at again.
constexpr std::size_t read_slice = 1 << 20;
// The helper's end and its output wake the caller at once; only the memory and time limits are
// looked at this often (outside a sanitizer build the helper's own address-space limit holds too).
constexpr std::chrono::milliseconds watch_interval{50};

AppError extraction_error(std::string text) { return AppError(ErrorKind::DocumentExtraction, std::move(text)); }

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool open() const { return fd >= 0; }
};

// ---- framing: a tag, then fields written as "<decimal length>:<bytes>"

void put_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

struct FieldReader {
  std::string_view rest;
  std::optional<std::string_view> next() {
    const std::size_t colon = rest.find(':');
    // One way to write each length: no leading zero.
    if (colon == std::string_view::npos || colon == 0 || (colon > 1 && rest.front() == '0')) return std::nullopt;
    std::size_t size = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, size);
    if (ec != std::errc() || end != rest.data() + colon || size > rest.size() - colon - 1) return std::nullopt;
    const std::string_view field = rest.substr(colon + 1, size);
    rest.remove_prefix(colon + 1 + size);
    return field;
  }
};

// ---- the caller's side

// The helper's resident memory, read again from one open /proc/<pid>/statm at each look.
class ResidentWatch {
 public:
  explicit ResidentWatch(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    file_.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  }
  std::optional<std::uint64_t> bytes() const {
    if (!file_.open()) return std::nullopt;
    char buffer[128];
    const ssize_t n = ::pread(file_.fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    // "size resident shared ...", in pages.
    const char* end = buffer + n;
    const char* space = std::find(static_cast<const char*>(buffer), end, ' ');
    if (space == end) return std::nullopt;
    std::uint64_t resident = 0;
    const auto [stop, ec] = std::from_chars(space + 1, end, resident);
    if (ec != std::errc() || stop == space + 1) return std::nullopt;
    return resident * page_size_;
  }

 private:
  Descriptor file_;
  std::uint64_t page_size_ = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
};

// Reads what is there, at most one slice; false at the end of the pipe. Beyond `limit` the
// bytes are read and dropped, so the writer never blocks on a full pipe.
bool drain(Descriptor& pipe, std::string& into, std::size_t limit) {
  char buffer[64 * 1024];
  std::size_t taken = 0;
  while (taken < read_slice) {
    const ssize_t n = ::read(pipe.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    taken += static_cast<std::size_t>(n);
    if (into.size() < limit) into.append(buffer, std::min(static_cast<std::size_t>(n), limit - into.size()));
  }
  return true;
}

std::string kind_of(std::string_view extension) { return extension == "pdf" ? "PDF" : "DOCX"; }

std::string_view advice_for(std::string_view kind) { return kind == "PDF" ? pdf_too_large_advice : ""; }

}  // namespace

std::string extraction_too_slow_detail(std::string_view kind) {
  return "The " + std::string(kind) + " file took too long to read." + std::string(advice_for(kind));
}
std::string extraction_memory_detail(std::string_view kind) {
  return "The " + std::string(kind) + " file needed too much memory to read." + std::string(advice_for(kind));
}
std::string extraction_crash_detail(std::string_view kind) {
  return "Reading the " + std::string(kind) + " file stopped unexpectedly.";
}

std::string encode_extraction_answer_head(const ExtractedText& text) {
  std::string head;
  head += 'T';
  put_field(head, text.extractor_version);
  put_field(head, std::to_string(text.warnings.size()));
  for (const std::string& warning : text.warnings) put_field(head, warning);
  put_field(head, text.line_marks.empty() ? std::string() : encode_line_marks(text.line_marks, reader_line_count(text.text)));
  head += std::to_string(text.text.size());
  head += ':';
  return head;
}

std::string encode_extraction_answer(const std::expected<ExtractedText, AppError>& answer) {
  std::string out;
  if (answer) {
    out = encode_extraction_answer_head(*answer);
    out += answer->text;
  } else {
    out += answer.error().kind() == ErrorKind::Io ? 'I' : 'D';
    put_field(out, answer.error().text());
  }
  return out;
}

std::expected<std::expected<ExtractedText, AppError>, std::string> decode_extraction_answer(std::string_view bytes) {
  if (bytes.empty()) return std::unexpected("no answer");
  const char tag = bytes.front();
  FieldReader reader{bytes.substr(1)};
  std::expected<ExtractedText, AppError> answer;
  if (tag == 'T') {
    ExtractedText text;
    const auto version = reader.next();
    const auto count = reader.next();
    if (!version || !count) return std::unexpected("a damaged answer");
    std::size_t warnings = 0;
    const auto [end, ec] = std::from_chars(count->data(), count->data() + count->size(), warnings);
    if (ec != std::errc() || end != count->data() + count->size() || warnings > 16 ||
        (count->size() > 1 && count->front() == '0')) {
      return std::unexpected("a damaged answer");
    }
    text.extractor_version = std::string(*version);
    for (std::size_t i = 0; i < warnings; ++i) {
      const auto warning = reader.next();
      if (!warning) return std::unexpected("a damaged answer");
      text.warnings.emplace_back(*warning);
    }
    const auto marks = reader.next();
    const auto body = reader.next();
    if (!marks || !body) return std::unexpected("a damaged answer");
    text.text = std::string(*body);
    if (!marks->empty()) {
      auto read = decode_line_marks(*marks, reader_line_count(text.text));
      if (!read) return std::unexpected("a damaged answer");
      text.line_marks = std::move(*read);
    }
    answer = std::move(text);
  } else if (tag == 'D' || tag == 'I') {
    const auto detail = reader.next();
    if (!detail) return std::unexpected("a damaged answer");
    answer = std::unexpected(tag == 'I' ? AppError::io(std::string(*detail)) : extraction_error(std::string(*detail)));
  } else {
    return std::unexpected("a damaged answer");
  }
  if (!reader.rest.empty()) return std::unexpected("trailing bytes after the answer");
  return answer;
}

fs::path extraction_helper_path() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path beside = self.parent_path() / extraction_helper_name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef TW_EXTRACT_HELPER_BUILD_PATH
  return fs::path(TW_EXTRACT_HELPER_BUILD_PATH);
#else
  return ec ? fs::path(extraction_helper_name) : self.parent_path() / extraction_helper_name;
#endif
}

ChildExtraction run_extraction_child(const fs::path& file, std::string_view extension,
                                     const ExtractionBudget& budget) {
  const std::string kind = kind_of(extension);
  auto failed = [](std::string detail, std::string diagnostics = {}) {
    return ChildExtraction{std::unexpected(extraction_error(std::move(detail))), std::move(diagnostics)};
  };

  // Opened here, without following a link and without blocking on a FIFO, and handed over as
  // a descriptor: the helper is never told where the document lies.
  Descriptor document;
  document.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // As when the helper opened the file itself: a Word document that cannot be opened (other than
  // for being a link) is an I/O failure, a PDF, a link or a special file one that cannot be read.
  if (!document.open() && errno != ELOOP && extension != "pdf")
    return ChildExtraction{std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), file.string())),
                           {}};
  struct stat document_stat{};
  if (!document.open() || ::fstat(document.fd, &document_stat) != 0 || !S_ISREG(document_stat.st_mode))
    return failed("The " + kind + " file could not be read.");
  ::fcntl(document.fd, F_SETFL, ::fcntl(document.fd, F_GETFL) & ~O_NONBLOCK);
  // Above the helper's standard descriptors and its 3, so no move into place overwrites it.
  if (document.fd <= extraction_document_fd) {
    const int moved = ::fcntl(document.fd, F_DUPFD_CLOEXEC, extraction_document_fd + 1);
    document.reset();
    document.fd = moved;
    if (!document.open()) return failed(std::string(extraction_start_failed_detail));
  }

  Descriptor out_read, out_write, err_read, err_write;
  {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failed(std::string(extraction_start_failed_detail));
    out_read.fd = fds[0];
    out_write.fd = fds[1];
    // A whole document's text in one pipe where the system allows (a 200-page text fits in
    // 1 MiB): the helper writes it out at once instead of waiting on each 64 KiB.
    (void)::fcntl(out_write.fd, F_SETPIPE_SZ, 1 << 20);
    if (::pipe2(fds, O_CLOEXEC) != 0) return failed(std::string(extraction_start_failed_detail));
    err_read.fd = fds[0];
    err_write.fd = fds[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, document.fd, extraction_document_fd);
  // Nothing else of this process (vault lock, database, other pipes) reaches the helper.
  posix_spawn_file_actions_addclosefrom_np(&actions, extraction_document_fd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGPIPE, SIGXCPU, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const fs::path helper = budget.helper.empty() ? extraction_helper_path() : budget.helper;
  std::string program = helper.string();
  std::string cpu = std::to_string(std::max<long long>(1, budget.cpu_time.count()));
  std::string memory = std::to_string(std::max<std::uint64_t>(1, budget.memory_bytes));
  std::string kind_argument(extension);
  std::string parent = std::to_string(::getpid());
  char* arguments[] = {program.data(), cpu.data(), memory.data(), kind_argument.data(), parent.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out_write.reset();
  err_write.reset();
  document.reset();
  if (spawned != 0) return failed(std::string(extraction_start_failed_detail));
  // Readable once the helper has ended, so its end is seen at once rather than at the next
  // look; without it (an old kernel) the loop looks every interval.
  Descriptor ended;
  // Through syscall(2): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
  ended.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ::fcntl(out_read.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_read.fd, F_SETFL, O_NONBLOCK);
  const ResidentWatch memory_watch(pid);

  enum class Stop { none, time, memory, too_large, broken };
  Stop stop = Stop::none;
  std::string answer;
  std::string diagnostics;
  bool reaped = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + budget.wall_time;
  while (stop == Stop::none) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      stop = Stop::time;
      break;
    }
    const auto wait = std::min<std::chrono::steady_clock::duration>(deadline - now, watch_interval);
    const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    pollfd fds[3];
    nfds_t count = 0;
    if (out_read.open()) fds[count++] = {out_read.fd, POLLIN, 0};
    if (err_read.open()) fds[count++] = {err_read.fd, POLLIN, 0};
    // Only once both pipes are done: until then their ends say more.
    if (!out_read.open() && !err_read.open() && ended.open()) fds[count++] = {ended.fd, POLLIN, 0};
    const int ready = ::poll(count != 0 ? fds : nullptr, count, wait_ms);
    if (ready < 0 && errno != EINTR) {
      stop = Stop::broken;
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd == ended.fd) continue;
      if (fds[i].fd == out_read.fd) {
        if (!drain(out_read, answer, answer_limit + 1)) out_read.reset();
        if (answer.size() > answer_limit) stop = Stop::too_large;
      } else if (!drain(err_read, diagnostics, extraction_diagnostics_limit)) {
        err_read.reset();
      }
    }
    if (stop != Stop::none) break;
    if (const auto resident = memory_watch.bytes(); resident && *resident > budget.memory_bytes) {
      stop = Stop::memory;
      break;
    }
    if (!out_read.open() && !err_read.open()) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) reaped = true;
      if (done == pid || (done < 0 && errno != EINTR)) break;
    }
  }
  if (!reaped) {
    if (stop != Stop::none) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  switch (stop) {
    case Stop::time: return failed(extraction_too_slow_detail(kind), std::move(diagnostics));
    case Stop::memory: return failed(extraction_memory_detail(kind), std::move(diagnostics));
    case Stop::too_large:
      return failed(std::string(docx_too_large_detail) + std::string(advice_for(kind)), std::move(diagnostics));
    case Stop::broken: return failed(extraction_crash_detail(kind), std::move(diagnostics));
    case Stop::none: break;
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // SIGXCPU at the soft CPU limit, SIGKILL at the hard one.
    if (sig == SIGXCPU || sig == SIGKILL) return failed(extraction_too_slow_detail(kind), std::move(diagnostics));
    return failed(extraction_crash_detail(kind), std::move(diagnostics));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == extraction_exit_out_of_memory) {
    return failed(extraction_memory_detail(kind), std::move(diagnostics));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return failed(extraction_crash_detail(kind), std::move(diagnostics));
  }
  auto decoded = decode_extraction_answer(answer);
  if (!decoded) return failed(extraction_crash_detail(kind), std::move(diagnostics));
  return ChildExtraction{std::move(*decoded), std::move(diagnostics)};
}

}  // namespace tw::services::import
