#pragma once
// The dedicated thread that builds the application context at start-up.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tw::shell {

inline constexpr std::size_t startup_stack_size = 8u * 1024u * 1024u;

// The line written when building the context fails abnormally.
inline constexpr std::string_view context_failed_line =
    "Tellwick: creating the generated application context failed";

// Runs `work` on a new thread with an 8 MiB stack and waits for it at once.
// The error is the system's reason when the thread cannot be created or joined.
// When `work` throws, the context line is written to standard error and the
// process ends at once with code 101, without unwinding the calling thread.
std::expected<void, std::string> run_on_startup_thread(const std::function<void()>& work);

// "what: diagnostic", the form of every fatal start-up message.
std::string fatal_message(std::string_view what, std::string_view diagnostic);

}  // namespace tw::shell
