#pragma once
// Prints HTML pages to PDF with the headless Chromium found on PATH, as users print resumes
// from a browser. One browser process serves every page: it is driven over the DevTools pipe
// (fds 3 and 4), and several tabs print at once.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tw::testing {

// The first executable named chromium, chromium-browser, google-chrome or chrome on PATH; empty
// when none.
std::filesystem::path find_chromium();

struct PrintJob {
  std::filesystem::path html;
  std::filesystem::path pdf;
  // Chromium's running page header and footer (HTML; `pageNumber` and `totalPages` spans are
  // filled per page); both empty prints none.
  std::string header_template;
  std::string footer_template;
};

class BrowserPrinter {
 public:
  // Starts the browser; `error()` says why when it could not.
  BrowserPrinter();
  ~BrowserPrinter();
  BrowserPrinter(const BrowserPrinter&) = delete;
  BrowserPrinter& operator=(const BrowserPrinter&) = delete;

  const std::string& error() const { return error_; }

  // US Letter, half-inch margins. Empty on success, else what went wrong.
  std::string print(const std::vector<PrintJob>& jobs);

 private:
  struct Pipe;
  std::unique_ptr<Pipe> pipe_;
  std::string error_;
};

}  // namespace tw::testing
