#include "support/private_keyring.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>
#include <thread>

extern char** environ;

namespace tw::testing {
namespace fs = std::filesystem;

namespace {

// The environment with `extra` entries replacing those of the same name.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra)
            if (x.starts_with(name)) replaced = true;
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts `argv` with its standard input and output on pipes (either may be left closed).
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int* in, int* out,
            const fs::path* log = nullptr) {
    int in_fds[2] = {-1, -1}, out_fds[2] = {-1, -1};
    if ((in != nullptr && ::pipe2(in_fds, O_CLOEXEC) != 0) || (out != nullptr && ::pipe2(out_fds, O_CLOEXEC) != 0))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in != nullptr) posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out != nullptr) posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    if (log != nullptr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    auto environment = merged_environment(env);
    auto args = pointers(argv);
    auto envp = pointers(environment);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (in != nullptr) {
        ::close(in_fds[0]);
        *in = in_fds[1];
    }
    if (out != nullptr) {
        ::close(out_fds[1]);
        *out = out_fds[0];
    }
    return rc == 0 ? pid : -1;
}

std::string read_line(int fd, std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c = 0;
        const auto n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            return line;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return line;
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

bool keyring_daemons_installed() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    auto on_path = [&](std::string_view tool) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / tool;
            if (::access(candidate.c_str(), X_OK) == 0) return true;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return false;
    };
    return on_path("dbus-daemon") && on_path("gnome-keyring-daemon") && on_path("gdbus");
}

std::string unreachable_bus_address() { return "unix:path=/nonexistent/tellwick-test-no-bus"; }

std::string run_with_env(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& status) {
    int out = -1;
    const pid_t pid = spawn(argv, env, nullptr, &out);
    status = -1;
    if (pid < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto n = ::read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::unique_ptr<PrivateKeyring> PrivateKeyring::start(const fs::path& folder, std::string& why) {
    std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring);
    const fs::path home = folder / "keyring-home";
    const fs::path runtime = folder / "keyring-run";
    fs::create_directories(home / ".local/share");
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const fs::path config = folder / "session-bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << (runtime / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    // What the daemons say goes to a log beside them.
    const fs::path log = folder / "daemons.log";
    int out = -1;
    keyring->bus_pid_ = spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, {},
                              nullptr, &out, &log);
    if (keyring->bus_pid_ < 0) {
        why = "dbus-daemon could not be started (scripts/setup.sh installs it)";
        return nullptr;
    }
    keyring->address_ = read_line(out, std::chrono::seconds(10));
    ::close(out);
    if (keyring->address_.empty()) {
        why = "dbus-daemon printed no address";
        return nullptr;
    }
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + keyring->address_, "HOME=" + home.string(),
                                          "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                          "XDG_RUNTIME_DIR=" + runtime.string()};
    int in = -1;
    keyring->keyring_pid_ =
        spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env, &in, nullptr, &log);
    if (keyring->keyring_pid_ < 0) {
        why = "gnome-keyring-daemon could not be started (scripts/setup.sh installs gnome-keyring)";
        return nullptr;
    }
    // The login keyring's password; it is created, unlocked and made the default with it.
    const std::string password = "tellwick-test";
    (void)!::write(in, password.data(), password.size());
    ::close(in);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = -1;
        const std::string owned = run_with_env(
            {"gdbus", "call", "--address", keyring->address_, "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"},
            {}, status);
        if (owned.find("true") != std::string::npos) return keyring;
        if (::waitpid(keyring->keyring_pid_, nullptr, WNOHANG) == keyring->keyring_pid_) {
            keyring->keyring_pid_ = -1;
            why = "gnome-keyring-daemon ended before it served the Secret Service";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "gnome-keyring-daemon did not serve the Secret Service within 20 s";
    return nullptr;
}

PrivateKeyring::~PrivateKeyring() {
    end_process(keyring_pid_);
    end_process(bus_pid_);
}

}  // namespace tw::testing
