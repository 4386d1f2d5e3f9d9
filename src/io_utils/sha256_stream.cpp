#include "io_utils/sha256_stream.hpp"

#include <cerrno>
#include <unistd.h>

#include <array>

#include <openssl/evp.h>

#include "core/hex.hpp"

namespace tw::io {

struct Sha256Stream::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Context>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (ctx_->md != nullptr && EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_->md);
    ctx_->md = nullptr;
  }
}

Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  if (ctx_ && ctx_->md != nullptr && !bytes.empty() && EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1) {
    EVP_MD_CTX_free(ctx_->md);
    ctx_->md = nullptr;
  }
}

std::string Sha256Stream::hex() {
  if (!ctx_ || ctx_->md == nullptr) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const bool done = EVP_DigestFinal_ex(ctx_->md, digest.data(), &length) == 1;
  EVP_MD_CTX_free(ctx_->md);
  ctx_->md = nullptr;
  return done ? lower_hex(std::span<const unsigned char>(digest.data(), length)) : std::string();
}

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.hex();
}

FdDigest sha256_of_fd(int fd) {
  Sha256Stream stream;
  std::array<char, 65536> buf;
  for (;;) {
    const auto n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    if (n == 0) break;
    stream.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  std::string hex = stream.hex();
  if (hex.empty()) return {{}, EIO};
  return {std::move(hex), 0};
}

}  // namespace tw::io
