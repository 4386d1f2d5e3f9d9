#pragma once
// A TLS server on 127.0.0.1 at a free port whose certificate no client trusts: a self-signed
// certificate made at start (a fresh P-256 key, subject and SAN 127.0.0.1). It completes the
// handshake when a client lets it and then closes; `handshakes_started` counts the connections
// that reached it, so a test sees that the refusal was about the certificate, not the port.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tw::testing {

class FakeTlsServer {
 public:
  FakeTlsServer();
  ~FakeTlsServer();
  FakeTlsServer(const FakeTlsServer&) = delete;
  FakeTlsServer& operator=(const FakeTlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::size_t handshakes_started() const { return started_.load(); }

 private:
  struct Tls;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> started_{0};
  std::thread thread_;
};

}  // namespace tw::testing
