/*
 * Runs one piece of start-up work on a pthread with its own stack size and blocks the caller until
 * it ends. Failures of the pthread calls come back as text, while an exception from the work ends
 * the whole process.
 */
#include "shell/startup_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tw::shell {

namespace {

void* startup_main(void* arg) {
    // The kernel keeps at most 15 characters of a thread name.
    pthread_setname_np(pthread_self(), "tw-app-context");
    const auto& work = *static_cast<const std::function<void()>*>(arg);
    try {
        work();
    } catch (...) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(context_failed_line.size()), context_failed_line.data());
        std::fflush(stderr);
        // An exception must not leave a pthread's start function; _exit also skips exit handlers
        // and static destructors.
        _exit(101);
    }
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_startup_thread(const std::function<void()>& work) {
    pthread_attr_t attr;
    if (int err = pthread_attr_init(&attr); err != 0) return std::unexpected(std::string(std::strerror(err)));
    int err = pthread_attr_setstacksize(&attr, startup_stack_size);
    pthread_t thread{};
    // The thread borrows work by address, which holds only because the join below outwaits it.
    if (err == 0) err = pthread_create(&thread, &attr, &startup_main, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (err != 0) return std::unexpected(std::string(std::strerror(err)));
    if (err = pthread_join(thread, nullptr); err != 0) return std::unexpected(std::string(std::strerror(err)));
    return {};
}

std::string fatal_message(std::string_view what, std::string_view diagnostic) {
    std::string out(what);
    out += ": ";
    out += diagnostic;
    return out;
}

}  // namespace tw::shell
