#pragma once

// Runs the built tellwick-ipc driver as a child process, the way acceptance checks reach a
// command: its arguments on the command line, the environment inherited, its printed answer
// read from a pipe.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tw::testing {

// The driver sits at the top of the build folder; each test executable one folder below it.
std::filesystem::path driver_path();

// A started driver; what it prints arrives on `out`. `pid` is -1 when it could not start.
struct DriverChild {
  pid_t pid = -1;
  int out = -1;
};

struct DriverRun {
  int exit_code = -1;  // -1 when it did not start or did not exit by itself
  std::string out;
};

// Starts the driver with `args` (a command, then its arguments JSON), standard output on a pipe.
DriverChild start_driver(const std::vector<std::string>& args);

// Reads everything the child prints, closes the pipe and waits for the child.
DriverRun finish_driver(DriverChild child);

// One run, its output as printed.
DriverRun run_driver(const std::vector<std::string>& args);

// One command, its answer line without the line end.
DriverRun drive(const std::string& command, const std::string& args);

// One command under a time limit: a driver still running after `seconds` is killed and the run
// answers `timed_out`, so a call that would block for ever fails its test instead of hanging it.
struct LimitedRun {
  bool timed_out = false;
  int exit_code = -1;
  std::string out;  // without its line end
};
LimitedRun drive_within(const std::string& command, const std::string& args, int seconds);

// Every call started before any answer is read, so the processes run at once; the answer lines
// in the order of `args`, each without its line end.
std::vector<std::string> drive_at_once(const std::string& command, const std::vector<std::string>& args);

// Reads a descriptor to its end, then closes it.
std::string read_all(int fd);

}  // namespace tw::testing
