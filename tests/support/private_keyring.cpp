/*
 * Runs a private D-Bus session bus for tests and puts a Secret Service on it: gnome-keyring-daemon
 * through `start`, or an in-process service that behaves as locked through `start_locked`. Both
 * begin with `start_bus`, which writes a bus configuration, spawns dbus-daemon and reads the
 * address it prints. The locked service answers from its own thread and GLib main context and
 * counts what it refuses. On failure the start functions return null with the reason in `why`, and
 * the destructor of the half-built object ends what was already running.
 */
#include "support/private_keyring.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>
#include <future>
#include <atomic>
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
        // The name keeps its "=", so an extra "HOME=/x" replaces "HOME=/root" but leaves
        // "HOMEPAGE=y" alone.
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra)
            if (x.starts_with(name)) replaced = true;
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged until the spawn call
// is over. The closing null marks the end of the list for `posix_spawnp`.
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
    // `O_CLOEXEC` closes these descriptors in the child, so it does not hold the parent's ends
    // open. The copies that `adddup2` makes on standard input and output do not carry the flag and
    // survive.
    if ((in != nullptr && ::pipe2(in_fds, O_CLOEXEC) != 0) || (out != nullptr && ::pipe2(out_fds, O_CLOEXEC) != 0))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in != nullptr) posix_spawn_file_actions_adddup2(&actions, in_fds[0], STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out != nullptr) posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    // Appending lets the two daemons write to one log without overwriting each other.
    if (log != nullptr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    auto environment = merged_environment(env);
    auto args = pointers(argv);
    auto envp = pointers(environment);
    pid_t pid = -1;
    // Looks the program up in `PATH` when `args[0]` has no slash, so callers pass bare tool names.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept the write end of `out_fds`, a reader would
    // never see the end of the output; the caller now owns the ends stored in `*in` and `*out`.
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

// Returns the text before the first line feed, or what has arrived when the writer closes or the
// limit passes, so a caller cannot tell a full line from a cut one. Reading without blocking is
// what lets the deadline be checked while nothing arrives.
std::string read_line(int fd, std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c = 0;
        // One byte at a time, so nothing after the line feed is taken from the pipe.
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

// Asks the process to end, gives it about 2 s (200 rounds of 10 ms) and then kills it. The child
// is reaped in either case, so no zombie stays behind.
void end_process(pid_t pid) {
    // To `kill`, 0 means the caller's whole process group and -1 nearly every process of the user,
    // so an unset pid must not get through.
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

// Looks for the tools that `start` needs; gdbus is among them because `start` uses it to ask
// whether the service has come up.
bool keyring_daemons_installed() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    auto on_path = [&](std::string_view tool) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // Without a colon `find` gives `npos`, and `substr` then takes the whole rest, so the
            // last folder is tried before the loop ends. With "/usr/bin:/bin" the rounds see
            // "/usr/bin" and then "/bin".
            const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / tool;
            if (::access(candidate.c_str(), X_OK) == 0) return true;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return false;
    };
    return on_path("dbus-daemon") && on_path("gnome-keyring-daemon") && on_path("gdbus");
}

// A well-formed address for tests in which no bus can be reached: its socket would lie in a folder
// that is not expected to exist.
std::string unreachable_bus_address() { return "unix:path=/nonexistent/tellwick-test-no-bus"; }

// Runs a program to its end and returns its standard output. `status` is the exit code, or -1 when
// the program did not start or was ended by a signal. Standard input is /dev/null, and standard
// error stays the caller's.
std::string run_with_env(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& status) {
    int out = -1;
    const pid_t pid = spawn(argv, env, nullptr, &out);
    status = -1;
    if (pid < 0) return {};
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit if the wait came first.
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

namespace {

// GDBus dispatches calls by this description and checks their argument types against it. The order
// of the three interfaces matters, as `LockedService::start` picks them by index.
constexpr const char* kLockedIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="CreateCollection"><arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="Lock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SetAlias"><arg type="s" direction="in"/><arg type="o" direction="in"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="Delete"><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/></method>
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

// What the locked service was asked to do that it refused, and whether it refuses searches too.
struct LockedCalls {
    // Atomic because the service thread counts while the test thread reads through
    // `refused_calls()`.
    std::atomic<std::size_t> refused{0};
    // A plain bool is enough because `start_locked` sets it before the service thread exists.
    bool refuse_searches = false;
};

// Answers the calls on all registered objects, on the service thread. Each path must complete
// `invocation` exactly once: without an answer the client waits until its timeout, and completing
// it gives up the handler's reference.
void locked_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& calls = *static_cast<LockedCalls*>(data);
    const std::string_view m = method;
    const std::string_view i = interface;
    const auto refuse = [&] {
        ++calls.refused;
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                   "Cannot create an item in a locked collection");
    };
    // Stands before the split by interface, so it covers `SearchItems` of the service and of the
    // collection alike.
    if (calls.refuse_searches && m == "SearchItems") {
        ++calls.refused;
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                   "The collection is locked and no prompt can be shown");
        return;
    }
    if (i == "org.freedesktop.Secret.Service") {
        if (m == "OpenSession") {
            const gchar* algorithm = nullptr;
            GVariant* input = nullptr;
            // The "&" borrows the string from `parameters`, so it is not freed; "v" hands out a
            // new reference, which the next line releases.
            g_variant_get(parameters, "(&sv)", &algorithm, &input);
            g_variant_unref(input);
            if (std::string_view(algorithm) != "plain") {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "Only plain sessions are served");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
        } else if (m == "SearchItems") {
            // Finds nothing, in both the unlocked and the locked list, and does not count as
            // refused. The "@" in the format takes a ready-made value in place of separate
            // elements.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(nullptr, 0)));
        } else if (m == "ReadAlias") {
            // The alias asked for is not looked at: any name leads to the one collection.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
        } else if (m == "GetSecrets") {
            // An empty array has no element to take its type from, so the element type has to be
            // named.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_new_array(G_VARIANT_TYPE("{o(oayays)}"), nullptr, 0)));
        } else {
            // Unlocking and creating need a prompt, and none can appear.
            ++calls.refused;
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                       "The collection is locked and no prompt can be shown");
        }
    } else if (i == "org.freedesktop.Secret.Collection") {
        // Searching succeeds with no result, while `CreateItem` and `Delete` are refused and
        // counted.
        if (m == "SearchItems") g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", g_variant_new_objv(nullptr, 0)));
        else refuse();
    } else {
        // What is left is the session interface, whose one method, `Close`, returns no values;
        // null stands for that empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

GVariant* locked_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError**, gpointer) {
    const std::string_view p = property;
    if (p == "Collections") {
        // The list ends with a null pointer, which the length of -1 below relies on.
        const gchar* paths[] = {kCollectionPath, nullptr};
        return g_variant_new_objv(paths, -1);
    }
    if (p == "Items") return g_variant_new_objv(nullptr, 0);
    if (p == "Label") return g_variant_new_string("Login");
    if (p == "Locked") return g_variant_new_boolean(TRUE);
    // Reached for `Created` and `Modified`, both declared as type "t", an unsigned 64-bit number.
    return g_variant_new_uint64(0);
}

}  // namespace

// The locked service on its own thread and main context, connected to the private bus.
struct PrivateKeyring::LockedService {
    // GDBus gets a raw pointer to this as user data, so it must stay in place until the thread has
    // ended; the destructor joins before the members go.
    LockedCalls calls;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    ~LockedService() {
        if (loop != nullptr) {
            // The quit goes through the loop's own context. `start` can return shortly before the
            // thread enters `g_main_loop_run`, and a direct `g_main_loop_quit` at that moment
            // would be lost; a source waits in the context until the loop runs it.
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit, [](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
                loop, nullptr);
            g_source_attach(quit, context);
            g_source_unref(quit);
        }
        // The thread uses the loop and the context until its last line, so they are released after
        // the join. After a failed start the thread has left without running the loop, and the
        // join returns all the same.
        if (thread.joinable()) thread.join();
        if (loop != nullptr) g_main_loop_unref(loop);
        if (context != nullptr) g_main_context_unref(context);
    }

    // Empty when it serves the name; else what went wrong.
    std::string start(const std::string& address) {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        // Carries the outcome from the thread to `start`. Each way through the thread sets it
        // exactly once, since a second `set_value` would throw; `ready` lives on this stack and is
        // not used after that.
        std::promise<std::string> ready;
        auto served = ready.get_future();
        thread = std::thread([this, address, &ready] {
            // GDBus delivers method calls to the context that is the thread's default when an
            // object is registered. Without this push they would go to the global default context,
            // which this thread does not run.
            g_main_context_push_thread_default(context);
            GError* error = nullptr;
            // The message bus flag makes the connection say hello to the bus and receive its
            // unique name, which the bus requires before other calls.
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            // Without a connection the XML is not parsed, so `error` still holds the reason the
            // connection failed.
            GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kLockedIntrospection, &error) : nullptr;
            if (node == nullptr) {
                ready.set_value(error ? error->message : "no connection to the private bus");
                if (error) g_error_free(error);
                if (bus) g_object_unref(bus);
                g_main_context_pop_thread_default(context);
                return;
            }
            // There is no setter because the properties in the XML are all declared for reading.
            static const GDBusInterfaceVTable vtable = {&locked_method, &locked_property, nullptr, {}};
            // The number is the place of the interface in the XML: 0 for the service, 1 for the
            // collection, 2 for the session. The collection is served under two paths, its own and
            // the default alias.
            const std::pair<const char*, int> objects[] = {
                {kServicePath, 0}, {kCollectionPath, 1}, {"/org/freedesktop/secrets/aliases/default", 1}, {kSessionPath, 2}};
            for (const auto& [path, index] : objects)
                g_dbus_connection_register_object(bus, path, node->interfaces[index], &vtable, &calls, nullptr, nullptr);
            // The name is requested after the objects are registered, so a client that sees the
            // name finds them in place. The call waits at most 5000 ms.
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                5000, nullptr, &error);
            if (owned == nullptr) {
                ready.set_value(error ? error->message : "the name could not be owned");
                if (error) g_error_free(error);
            } else {
                g_variant_unref(owned);
                // An empty text reports success and lets `start` return. Calls that arrive before
                // the loop runs wait in the context and are answered once it does.
                ready.set_value({});
                g_main_loop_run(loop);
            }
            g_dbus_node_info_unref(node);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
            g_main_context_pop_thread_default(context);
        });
        // Blocks until the thread has either taken the name or failed, so the caller can connect
        // right after an empty answer.
        return served.get();
    }
};

PrivateKeyring::PrivateKeyring() = default;

// Gives 0 for a keyring made by `start`, which has no locked service.
std::size_t PrivateKeyring::refused_calls() const { return locked_ ? locked_->calls.refused.load() : 0; }

std::unique_ptr<PrivateKeyring> PrivateKeyring::start_locked(const fs::path& folder, std::string& why,
                                                             bool refuse_searches) {
    auto keyring = start_bus(folder, why);
    if (!keyring) return nullptr;
    keyring->locked_ = std::make_unique<LockedService>();
    // Has to be set before `start` launches the thread that reads it.
    keyring->locked_->calls.refuse_searches = refuse_searches;
    why = keyring->locked_->start(keyring->address_);
    // Dropping `keyring` here runs its destructor, which joins the service thread and ends the
    // bus.
    if (!why.empty()) return nullptr;
    return keyring;
}

std::unique_ptr<PrivateKeyring> PrivateKeyring::start_bus(const fs::path& folder, std::string& why) {
    std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring);
    const fs::path home = folder / "keyring-home";
    const fs::path runtime = folder / "keyring-run";
    fs::create_directories(home / ".local/share");
    // The folder holds the bus socket and later serves as `XDG_RUNTIME_DIR`, which is expected to
    // be open to its owner alone.
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const fs::path config = folder / "session-bus.conf";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before dbus-daemon reads it. The policy lets any client own any name, which the
    // locked service needs to claim its own.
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
    // `--nofork` keeps the daemon in the process whose pid is stored, so the destructor can end
    // it. `--print-address=1` writes the address to standard output, which is the pipe.
    keyring->bus_pid_ = spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, {},
                              nullptr, &out, &log);
    if (keyring->bus_pid_ < 0) {
        why = "dbus-daemon could not be started (scripts/setup.sh --tests installs it)";
        return nullptr;
    }
    // Also serves as the wait for the bus, which gets up to 10 s to print its address.
    keyring->address_ = read_line(out, std::chrono::seconds(10));
    ::close(out);
    if (keyring->address_.empty()) {
        why = "dbus-daemon printed no address";
        return nullptr;
    }
    return keyring;
}

std::unique_ptr<PrivateKeyring> PrivateKeyring::start(const fs::path& folder, std::string& why) {
    auto keyring = start_bus(folder, why);
    if (!keyring) return nullptr;
    const fs::path home = folder / "keyring-home";
    const fs::path runtime = folder / "keyring-run";
    const fs::path log = folder / "daemons.log";
    // Home, data and runtime folders all point below `folder`, which keeps the daemon away from
    // the keyrings of the user running the tests.
    const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + keyring->address_, "HOME=" + home.string(),
                                          "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                          "XDG_RUNTIME_DIR=" + runtime.string()};
    int in = -1;
    // With `--unlock` the daemon reads the password from standard input, hence the pipe; closing
    // it after the write marks the end of the password. `--foreground` keeps the daemon under the
    // stored pid.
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
    // Asks about every 50 ms whether the service name has an owner. The bus itself answers this,
    // so the question works before the keyring daemon is ready.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = -1;
        const std::string owned = run_with_env(
            {"gdbus", "call", "--address", keyring->address_, "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"},
            {}, status);
        // gdbus prints the reply as a tuple, "(true,)" or "(false,)", so looking for the word is
        // enough.
        if (owned.find("true") != std::string::npos) return keyring;
        if (::waitpid(keyring->keyring_pid_, nullptr, WNOHANG) == keyring->keyring_pid_) {
            // The `waitpid` above has reaped the daemon, and its pid may now go to another
            // process; -1 keeps the destructor from signalling that one.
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
    // The order is the reverse of the start: the locked service closes its connection while the
    // bus still runs, then the keyring daemon ends, and the bus goes last. `end_process` passes
    // over a pid of -1.
    locked_.reset();
    end_process(keyring_pid_);
    end_process(bus_pid_);
}

}  // namespace tw::testing
