// Test driver: runs one command through the same dispatcher and answer path as the window and
// prints its one answer: "ok <json>" or "rejected <json>".
//
//   tellwick-ipc COMMAND ['ARGS-JSON']      (ARGS-JSON defaults to {})
#include <cstdio>
#include <future>
#include <string>

#include "json/record.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s COMMAND ['ARGS-JSON']\n", argv[0]);
    return 2;
  }
  const std::string command = argv[1];
  const std::string args_text = argc == 3 ? argv[2] : "{}";
  auto args = tw::json::parse_text(args_text);
  if (!args) {
    std::fprintf(stderr, "tellwick-ipc: ARGS-JSON is not valid JSON: %s\n", args.error().c_str());
    return 2;
  }

  std::promise<tw::ipc::Answer> answered;
  auto answer = answered.get_future();
  std::string line;
  {
    tw::ipc::Runtime runtime;
    tw::ipc::dispatch(
        tw::ipc::Request{command, std::move(*args),
                         [&answered](tw::ipc::Answer a) { answered.set_value(std::move(a)); }},
        runtime);
    const tw::ipc::Answer a = answer.get();
    line = (a.ok ? "ok " : "rejected ") + a.json + "\n";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}
