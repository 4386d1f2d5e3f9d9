#include "core/ids.hpp"

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <openssl/rand.h>

namespace tw {

namespace {

// One scan can mint tens of thousands of ids: the random bytes come from the generator in
// blocks, per thread. A forked child must not reuse its parent's unused bytes, so a fork
// starts every pool afresh.
std::atomic<std::uint64_t> fork_generation{0};

void random_bytes(unsigned char* out, std::size_t n) {
  static const int registered = pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1); });
  (void)registered;
  struct Pool {
    std::array<unsigned char, 4096> bytes{};
    std::size_t used = 4096;
    std::uint64_t generation = 0;
  };
  thread_local Pool pool;
  const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
  if (pool.generation != generation) {
    pool.used = pool.bytes.size();
    pool.generation = generation;
  }
  if (pool.bytes.size() - pool.used < n) {
    if (RAND_bytes(pool.bytes.data(), static_cast<int>(pool.bytes.size())) != 1) {
      throw std::runtime_error("the system random source failed");
    }
    pool.used = 0;
  }
  std::memcpy(out, pool.bytes.data() + pool.used, n);
  // Bytes handed out are not kept.
  std::memset(pool.bytes.data() + pool.used, 0, n);
  pool.used += n;
}

// Appends the 36 characters of a fresh UUID v7.
void append_uuid_v7(std::string& out) {
  std::array<unsigned char, 16> b{};
  random_bytes(b.data(), b.size());
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<unsigned char>(ms >> (40 - 8 * i));
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0F));
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3F));
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
}

}  // namespace

std::string new_uuid_v7() {
  std::string out;
  out.reserve(36);
  append_uuid_v7(out);
  return out;
}

std::string new_id(std::string_view prefix) {
  std::string out;
  out.reserve(prefix.size() + 36);
  out.append(prefix);
  append_uuid_v7(out);
  return out;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool is_id_with_prefix(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) && is_uuid_text(text.substr(prefix.size()));
}

}  // namespace tw
