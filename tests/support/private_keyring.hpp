#pragma once
// A desktop keyring of the test's own: a session bus on a private socket (no service
// activation) and an unlocked GNOME Keyring serving the Secret Service on it, both keeping their
// files below one temporary folder and both ended by their process ids.

#include <sys/types.h>

#include <cstddef>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tw::testing {

class PrivateKeyring {
public:
    // None, with the reason in `why`, when either daemon cannot be started here.
    static std::unique_ptr<PrivateKeyring> start(const std::filesystem::path& folder, std::string& why);
    // A Secret Service that answers but keeps nothing: sessions open, searches find nothing,
    // and its only collection is locked with no prompt that could unlock it, so every store is
    // refused with "Cannot create an item in a locked collection". Served from this process.
    // With `refuse_searches` every lookup is refused as well, as a dismissed unlock prompt does.
    static std::unique_ptr<PrivateKeyring> start_locked(const std::filesystem::path& folder, std::string& why,
                                                        bool refuse_searches = false);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // DBUS_SESSION_BUS_ADDRESS for a process that should see this keyring.
    const std::string& bus_address() const { return address_; }
    // How many calls the locked service refused (each one an unlock prompt on a desktop).
    std::size_t refused_calls() const;

private:
    struct LockedService;
    PrivateKeyring();
    static std::unique_ptr<PrivateKeyring> start_bus(const std::filesystem::path& folder, std::string& why);
    std::unique_ptr<LockedService> locked_;
    std::string address_;
    pid_t bus_pid_ = -1;
    pid_t keyring_pid_ = -1;
};

// True when dbus-daemon, gnome-keyring-daemon and gdbus are on PATH (scripts/setup.sh installs them).
bool keyring_daemons_installed();

// A session bus address that nothing serves: the process sees no keyring.
std::string unreachable_bus_address();

// Runs `argv` with `env` added to (or replacing entries of) this process's environment;
// standard output is returned, the exit status put in `status`.
std::string run_with_env(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& status);

}  // namespace tw::testing
