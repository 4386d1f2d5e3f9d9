#pragma once
// The record files an operation passed over because they could not be read.

#include <string>
#include <vector>

#include "core/app_error.hpp"

namespace tw::services {

// Each note is "<vault-relative path>: <reason>". A damaged record never fails the vault;
// the list reaches the user through the journal (see `report_skipped_files`).
class SkippedFiles {
 public:
  void add(const AppError& error) {
    // The reason text begins with the file's name; a kind without one says what it is.
    notes_.push_back(error.text().empty() ? app_error_message(error) : error.text());
  }
  void merge(const SkippedFiles& other) { notes_.insert(notes_.end(), other.notes_.begin(), other.notes_.end()); }
  bool empty() const { return notes_.empty(); }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::vector<std::string> notes_;
};

}  // namespace tw::services
