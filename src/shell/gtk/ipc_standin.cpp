#include "shell/ipc_link.hpp"

#if defined(TW_SHELL_IPC_STANDIN)
#include <filesystem>

// Temporary, while the command table is not linked yet: answers the one command
// the minimal page asks for.
namespace tw::ipc {
bool invoke_handler(Request request, Runtime&) {
    if (request.command != "get_default_vault_root") return false;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    request.respond(Answer{true, nlohmann::json(exe.parent_path().string()).dump()});
    return true;
}
}  // namespace tw::ipc
#endif
