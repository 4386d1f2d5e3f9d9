#pragma once
// Finds many names in one pass over a text (Aho-Corasick), comparing with ASCII A-Z folded
// to a-z and every other byte exactly, so a text is read once however many names a registry
// holds. Byte offsets are those of the text itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::services::privacy {

class NameMatcher {
 public:
  // Empty names are never found.
  explicit NameMatcher(const std::vector<std::string>& names);

  // Every occurrence of every name, overlapping ones included, in order of their end offset:
  // `on_find(name index, start)`.
  void find_all(std::string_view text, const std::function<void(std::size_t, std::size_t)>& on_find) const;

  // Sets present[i] for every name i that occurs in `text`.
  void mark_present(std::string_view text, std::vector<char>& present) const;

  std::size_t longest_name() const { return longest_; }

 private:
  std::uint32_t step(std::uint32_t state, unsigned char byte) const {
    return delta_[static_cast<std::size_t>(state) * classes_ + class_of_[byte]];
  }

  std::uint8_t class_of_[256] = {};
  std::size_t classes_ = 1;
  std::vector<std::uint32_t> delta_;
  std::vector<std::uint32_t> output_link_;     // nearest proper suffix state ending a name, or 0
  std::vector<std::uint32_t> first_output_;    // the state itself when it ends a name, else output_link_
  std::vector<std::vector<std::uint32_t>> names_at_;  // names ending exactly at a state
  std::vector<std::size_t> lengths_;
  std::size_t longest_ = 0;
};

}  // namespace tw::services::privacy
