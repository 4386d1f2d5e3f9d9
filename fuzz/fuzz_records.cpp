// libFuzzer target over the records: every stored record, answer record and request record
// through the text, bytes and in-memory value readers, each success written and read back.
// The lists are in fuzz/readers/; the first input byte picks the record.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/record_readers.hpp"
#include "support/fuzz_support.hpp"

namespace {

const std::vector<tw::fuzz::Reader>& readers() {
  static const std::vector<tw::fuzz::Reader> all = [] {
    std::vector<tw::fuzz::Reader> out;
    for (const auto list : {tw::fuzz::stored_record_readers(), tw::fuzz::answer_record_readers(),
                            tw::fuzz::request_record_readers()}) {
      out.insert(out.end(), list.begin(), list.end());
    }
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tw::fuzz::seed_mode(readers());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tw::fuzz::run_selected(readers(), data, size);
  return 0;
}
