#pragma once
// Commands whose services are not in this build yet. Each still reads and checks all of its
// arguments, then answers the "not_implemented" payload. This list only ever shrinks: a
// command leaves it when its service is wired in the command table.
#include <algorithm>
#include <array>
#include <string_view>

namespace tw::lib {

inline constexpr auto unwired_commands = std::to_array<std::string_view>({
    "analyze_edit_learning",
    "decide_edit_learning_proposal",
    "list_edit_learning_decisions",
});

constexpr bool is_unwired(std::string_view name) {
  return std::find(unwired_commands.begin(), unwired_commands.end(), name) !=
         unwired_commands.end();
}

}  // namespace tw::lib
