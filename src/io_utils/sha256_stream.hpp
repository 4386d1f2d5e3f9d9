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

// Hashes into a stream on a helper thread, so that the hash of a large file runs beside its
// making and writing instead of after each piece: update() copies the bytes into one of a few
// buffers and returns as soon as one is free; the helper hashes them in order. The stream is
// the helper's until finish() (or the destructor) has waited for it. Without a thread to spare
// the bytes are hashed in the caller, as by the stream itself.
class Sha256Behind {
 public:
  explicit Sha256Behind(Sha256Stream& digest);
  Sha256Behind(const Sha256Behind&) = delete;
  Sha256Behind& operator=(const Sha256Behind&) = delete;
  ~Sha256Behind();

  void update(std::string_view bytes);
  // Waits until every byte given so far is in the stream.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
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
