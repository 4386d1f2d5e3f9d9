#pragma once
// SHA-256 over bytes as they pass (OpenSSL's streaming digest), so a writer learns the hash of
// what it wrote without reading the file again.

#include <memory>
#include <string>
#include <string_view>

namespace tw::io {

class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  ~Sha256Stream();

  void update(std::string_view bytes);
  // The digest of everything passed so far as 64 lower-case hex digits; empty when the digest
  // is not available. Ends the stream.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of what is left to read from `fd`, as 64 lower-case hex digits; the errno of a read
// that fails.
struct FdDigest {
  std::string hex;
  int error = 0;
};
FdDigest sha256_of_fd(int fd);

}  // namespace tw::io
