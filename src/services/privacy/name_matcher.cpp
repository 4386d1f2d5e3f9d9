/*
 * Compiles a list of names into one state machine and runs texts through it byte by byte. The
 * constructor does the costly work: it maps bytes to classes, builds a trie of the names, then
 * fills in the missing edges so that each byte costs one table lookup. Both searches start at
 * state 0 and follow the same table; one reports positions, the other only which names occur. They
 * change no member, and names are identified by their index in the constructor's list.
 */
#include "services/privacy/name_matcher.hpp"

#include <deque>

#include "services/privacy/privacy_text.hpp"

namespace tw::services::privacy {

NameMatcher::NameMatcher(const std::vector<std::string>& names) {
  lengths_.reserve(names.size());
  // Byte classes: one per distinct folded byte of the names, 0 for every other byte.
  std::uint16_t next_class = 1;
  for (const auto& name : names) {
    for (char ch : name) {
      const auto c = static_cast<unsigned char>(fold_ascii(ch));
      if (class_of_[c] == 0 && next_class < 256) class_of_[c] = static_cast<std::uint8_t>(next_class++);
    }
  }
  // Capitals share the class of their small letter, so the trie and the searches can look up raw
  // bytes without folding them.
  for (unsigned c = 'A'; c <= 'Z'; ++c) class_of_[c] = class_of_[c - 'A' + 'a'];
  classes_ = next_class;

  // The trie, kept as a full transition table (0 = no edge yet; state 0 is the root).
  std::vector<std::uint32_t> trie(classes_, 0);
  names_at_.emplace_back();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Empty names get a length too, which keeps the index in step with the caller's list.
    lengths_.push_back(names[i].size());
    if (names[i].empty()) continue;
    longest_ = std::max(longest_, names[i].size());
    std::uint32_t state = 0;
    for (char ch : names[i]) {
      const auto cls = class_of_[static_cast<unsigned char>(ch)];
      std::uint32_t& edge = trie[static_cast<std::size_t>(state) * classes_ + cls];
      if (edge == 0) {
        const auto created = static_cast<std::uint32_t>(names_at_.size());
        names_at_.emplace_back();
        trie.resize(trie.size() + classes_, 0);
        // `edge` may dangle after the resize.
        trie[static_cast<std::size_t>(state) * classes_ + cls] = created;
        state = created;
      } else {
        state = edge;
      }
    }
    names_at_[state].push_back(static_cast<std::uint32_t>(i));
  }

  // Breadth-first: failure links turn the trie into a complete automaton.
  const std::size_t states = names_at_.size();
  delta_ = std::move(trie);
  output_link_.assign(states, 0);
  std::vector<std::uint32_t> fail(states, 0);
  std::deque<std::uint32_t> queue;
  for (std::size_t cls = 0; cls < classes_; ++cls) {
    const std::uint32_t child = delta_[cls];
    if (child != 0) queue.push_back(child);
  }
  while (!queue.empty()) {
    const std::uint32_t state = queue.front();
    queue.pop_front();
    const std::uint32_t f = fail[state];
    // f is a shorter suffix, so the breadth-first order has already settled its link. With "she"
    // and "he", the state ending "she" links to the one ending "he".
    output_link_[state] = names_at_[f].empty() ? output_link_[f] : f;
    for (std::size_t cls = 0; cls < classes_; ++cls) {
      std::uint32_t& edge = delta_[static_cast<std::size_t>(state) * classes_ + cls];
      const std::uint32_t via_fail = delta_[static_cast<std::size_t>(f) * classes_ + cls];
      if (edge != 0) {
        fail[edge] = via_fail;
        queue.push_back(edge);
      } else {
        // The row of f is already complete, so copying its target spares the search from walking
        // failure links.
        edge = via_fail;
      }
    }
  }
  first_output_.resize(states);
  for (std::size_t s = 0; s < states; ++s) first_output_[s] = names_at_[s].empty() ? output_link_[s] : static_cast<std::uint32_t>(s);
}

void NameMatcher::find_all(std::string_view text, const std::function<void(std::size_t, std::size_t)>& on_find) const {
  if (longest_ == 0) return;
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    state = step(state, static_cast<unsigned char>(text[i]));
    for (std::uint32_t s = first_output_[state]; s != 0; s = output_link_[s]) {
      // In "banana", "ana" first ends at i = 3, giving start 3 + 1 - 3 = 1.
      for (const auto name : names_at_[s]) on_find(name, i + 1 - lengths_[name]);
    }
  }
}

void NameMatcher::mark_present(std::string_view text, std::vector<char>& present) const {
  if (longest_ == 0) return;
  // Marks already set by the caller stay set.
  present.resize(lengths_.size(), 0);
  std::vector<char> visited(names_at_.size(), 0);
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    state = step(state, static_cast<unsigned char>(text[i]));
    // Output chains are walked once per distinct state after the scan, so a name repeated many
    // times adds no further marking work.
    if (state == 0 || visited[state]) continue;
    visited[state] = 1;
  }
  for (std::uint32_t s = 0; s < visited.size(); ++s) {
    if (!visited[s]) continue;
    for (std::uint32_t t = names_at_[s].empty() ? output_link_[s] : s; t != 0; t = output_link_[t]) {
      for (const auto name : names_at_[t]) present[name] = 1;
    }
  }
}

}  // namespace tw::services::privacy
