// The discovery sources' loopback fake as a process, for the browser flows:
//
//   tw_fake_feed PORT ROUTES-JSON   serves on 127.0.0.1:PORT (0: any free port) and prints
//                                   "listening http://127.0.0.1:PORT" once it accepts
//
// ROUTES-JSON is a file holding [{"path": "/feed/", "status": 200, "body": "..."}]; every GET of
// that path gets that answer, any other request a 404. On SIGTERM or SIGINT it prints each
// request it saw as "GET TARGET" and stops.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_provider_server.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT ROUTES-JSON\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto routes = nlohmann::json::parse(text, nullptr, false);
  if (!in || routes.is_discarded() || !routes.is_array()) {
    std::fprintf(stderr, "tw_fake_feed: %s is not a JSON list of routes\n", argv[2]);
    return 2;
  }
  const long port = std::strtol(argv[1], nullptr, 10);
  if (port < 0 || port > 65535) return 2;

  // Block the stop signals before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tw::testing::FakeProviderServer fake(static_cast<std::uint16_t>(port));
  for (const auto& route : routes) {
    const auto status = route.value("status", 200);
    fake.always("GET", route.at("path").get<std::string>(),
                tw::testing::FakeReply::json(route.value("body", std::string{}), static_cast<std::uint16_t>(status)));
  }
  std::printf("listening %s\n", fake.base_url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  for (const auto& request : fake.requests()) std::printf("%s %s\n", request.method.c_str(), request.target.c_str());
  std::fflush(stdout);
  return 0;
}
