#pragma once
// The record readers of the fuzz targets, by family. Each family's list is one array in its
// source; a record added to the project is fuzzed once it is one entry there.

#include <span>

#include "support/fuzz_support.hpp"

namespace tw::fuzz {

// Side records and documents stored in the vault, per-user files and database columns.
std::span<const Reader> stored_record_readers();
// Answers of providers and feeds, read from their bodies.
std::span<const Reader> answer_record_readers();
// The `request` records of the command table.
std::span<const Reader> request_record_readers();

}  // namespace tw::fuzz
