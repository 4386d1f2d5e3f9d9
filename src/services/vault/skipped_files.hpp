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
    const bool plain = error.kind() == ErrorKind::Io || error.kind() == ErrorKind::Json;
    notes_.push_back(plain ? error.text() : app_error_message(error));
  }
  void merge(const SkippedFiles& other) { notes_.insert(notes_.end(), other.notes_.begin(), other.notes_.end()); }
  bool empty() const { return notes_.empty(); }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::vector<std::string> notes_;
};

}  // namespace tw::services
