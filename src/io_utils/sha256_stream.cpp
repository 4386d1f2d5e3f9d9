/*
 * Computes SHA-256 for bytes in memory, for a descriptor, and for pieces hashed on a helper
 * thread. A stream holds an OpenSSL context, and a null context marks it as failed or ended, so
 * errors surface only as an empty hex(). The threaded form passes pieces through a ring of slots
 * guarded by one mutex; finish() must run before the caller reads the stream's digest.
 */
#include "io_utils/sha256_stream.hpp"

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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

// Defaulted here, where Context is complete, as unique_ptr needs to delete it.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  if (ctx_ && ctx_->md != nullptr && !bytes.empty() && EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1) {
    EVP_MD_CTX_free(ctx_->md);
    ctx_->md = nullptr;
  }
}

// A second call finds no context and answers empty, as does a moved-from stream.
std::string Sha256Stream::hex() {
  if (!ctx_ || ctx_->md == nullptr) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const bool done = EVP_DigestFinal_ex(ctx_->md, digest.data(), &length) == 1;
  EVP_MD_CTX_free(ctx_->md);
  ctx_->md = nullptr;
  return done ? lower_hex(std::span<const unsigned char>(digest.data(), length)) : std::string();
}

struct Sha256Behind::State {
  // A few mebibytes in flight: the helper hashes one while the caller fills the next.
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kSlotSize = std::size_t{1} << 20;

  // Held by reference, so the stream must outlive this state's helper.
  Sha256Stream& digest;
  std::mutex mutex;
  std::condition_variable filled;
  std::condition_variable freed;
  std::array<std::string, kSlots> slots;
  std::size_t head = 0;   // the next slot to hash
  std::size_t count = 0;  // slots filled and not yet hashed
  bool closing = false;
  std::thread helper;

  explicit State(Sha256Stream& stream) : digest(stream) {}

  void run() {
    for (;;) {
      std::unique_lock lock(mutex);
      filled.wait(lock, [&] { return count > 0 || closing; });
      // Closing alone does not end the loop: slots still filled are hashed first.
      if (count == 0) return;
      const std::size_t at = head;
      lock.unlock();
      // The slot is the helper's alone until it is counted free again.
      digest.update(slots[at]);
      lock.lock();
      // Moved on only after hashing, so update() cannot pick this slot while it is being read.
      head = (head + 1) % kSlots;
      --count;
      lock.unlock();
      freed.notify_one();
    }
  }
};

Sha256Behind::Sha256Behind(Sha256Stream& digest) : state_(std::make_unique<State>(digest)) {
  try {
    // The helper keeps a plain pointer to the heap-held state, which stays valid until the
    // destructor has joined it.
    state_->helper = std::thread([state = state_.get()] { state->run(); });
  } catch (const std::system_error&) {
    // No thread to spare: update() hashes in the caller.
  }
}

Sha256Behind::~Sha256Behind() { finish(); }

// For one calling thread only: the slot is chosen under the lock but filled outside it, so two
// callers could pick the same one. A piece of 2.5 MiB takes three slots, of 1, 1 and 0.5 MiB.
void Sha256Behind::update(std::string_view bytes) {
  State& s = *state_;
  if (!s.helper.joinable()) {
    s.digest.update(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), State::kSlotSize);
    std::unique_lock lock(s.mutex);
    s.freed.wait(lock, [&] { return s.count < State::kSlots; });
    // First free slot after the filled ones: head 3 with count 2 gives (3 + 2) % 4 = 1.
    const std::size_t at = (s.head + s.count) % State::kSlots;
    lock.unlock();
    // A free slot is the caller's alone until it is counted filled.
    s.slots[at].assign(bytes.data(), take);
    lock.lock();
    ++s.count;
    lock.unlock();
    s.filled.notify_one();
    bytes.remove_prefix(take);
  }
}

// May be called again, as the destructor does: once joined, the helper is not joinable. Later
// updates then hash in the caller.
void Sha256Behind::finish() {
  State& s = *state_;
  if (!s.helper.joinable()) return;
  {
    std::lock_guard lock(s.mutex);
    s.closing = true;
  }
  s.filled.notify_one();
  s.helper.join();
}

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.hex();
}

// Reads from the descriptor's current offset and leaves it open at the end of the data.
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
  // A digest failure has no errno of its own, so it is reported as EIO.
  if (hex.empty()) return {{}, EIO};
  return {std::move(hex), 0};
}

}  // namespace tw::io
