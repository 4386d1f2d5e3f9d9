/*
 * Seals an API key into hex text and opens it again with AES-256-GCM, under a key kept in a
 * separate file. Sealing gets that key from load_or_create_key, which may create or replace the
 * file; opening uses read_key_file and never makes a new key. Both check their input before they
 * touch the key file. The variants without a path argument take the file from the preferences
 * folder, or pass an empty path, which counts as having no key. Once the key file is replaced or
 * removed, texts sealed under it cannot be opened.
 */
#include "platform/secret_store.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/hex.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "platform/folders.hpp"

namespace tw::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::uint64_t kMaxSecretBytes = 4294967296ULL;  // refused at this size and above

constexpr std::string_view kEmptyKey = "An empty API key cannot be stored.";
constexpr std::string_view kKeyTooLarge = "The API key is too large to store securely.";
constexpr std::string_view kCannotProtect = "Tellwick could not protect the API key for the current user.";
constexpr std::string_view kEmptyPayload = "Tellwick returned an empty protected-secret payload.";
constexpr std::string_view kUnreadable = "The saved API key is unreadable. Clear it and enter the key again.";
constexpr std::string_view kStoredEmpty = "The saved API key is empty. Clear it and enter the key again.";
constexpr std::string_view kStoredTooLarge = "The saved API key is too large to read securely.";
constexpr std::string_view kCannotUnlock =
    "Tellwick could not unlock the saved API key for the current user. Clear it and enter the key again.";
constexpr std::string_view kStoreDamaged =
    "The saved API key is lost: the key store of this user account was damaged. Saving a key replaces the store; "
    "enter the key again.";

AppError failure(std::string_view message) {
  return AppError::provider("secret_storage_failed", std::string(message));
}

// Bytes wiped when released: plain keys and the store key never linger in memory.
struct SecretBytes {
  // A move leaves the source vector empty, so its destructor has nothing to wipe and the bytes
  // have one owner. Copying is deleted for the same reason.
  std::vector<unsigned char> bytes;
  SecretBytes() = default;
  explicit SecretBytes(std::size_t n) : bytes(n) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&&) = default;
  SecretBytes& operator=(SecretBytes&&) = default;
  ~SecretBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// The difference decides what callers do: a missing file is created without remark, while a
// damaged one is reported when opening and replaced when sealing.
enum class KeyFileState { sound, missing, damaged };

struct KeyFile {
  KeyFileState state = KeyFileState::missing;
  // Set only when the state is sound.
  std::optional<SecretBytes> key;
};

// A sound key file is a regular file of exactly the key's size, reached without a link. Anything
// else at its name (a link, a folder, a pipe, a short or long file, one that cannot be opened) is
// a damaged store.
KeyFile read_key_file(const fs::path& path) {
  if (path.empty()) return {};
  struct stat st{};
  // Only ENOENT means missing. Another error, such as a folder that may not be searched, counts as
  // damaged.
  if (::lstat(path.c_str(), &st) != 0) return {errno == ENOENT ? KeyFileState::missing : KeyFileState::damaged, {}};
  if (!S_ISREG(st.st_mode)) return {KeyFileState::damaged, {}};
  // O_NOFOLLOW refuses a link put there since the lstat, and O_NONBLOCK keeps the open from
  // waiting if the name has become a pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {errno == ENOENT ? KeyFileState::missing : KeyFileState::damaged, {}};
  // The name may have changed hands between lstat and open, so the type is tested again on the
  // file actually opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {KeyFileState::damaged, {}};
  }
  // A key file that others may read is narrowed before its key is used again.
  (void)narrow_to_owner(fd, path, 0600, "The API key sealing file");
  // One byte more than a key, so that a long file shows: 33 bytes or more give got = 33 and 31
  // bytes give 31, and neither equals 32.
  SecretBytes key(kKeyBytes + 1);
  std::size_t got = 0;
  bool failed = false;
  while (got < key.bytes.size()) {
    const auto n = ::read(fd, key.bytes.data() + got, key.bytes.size() - got);
    // A signal may interrupt the read before it delivers data; that is a retry, not a failure.
    // Short reads are gathered until the buffer is full or the file ends.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed || got != kKeyBytes) return {KeyFileState::damaged, {}};
  key.bytes.resize(kKeyBytes);
  return {KeyFileState::sound, std::move(key)};
}

// Moves a store out of the way: a folder is set aside under a hidden name (it may hold
// something of the user's), anything else is unlinked (a link itself, never its target).
bool remove_key_file(const fs::path& path) {
  struct stat st{};
  // A store that is already gone counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    // The new name stays in the same folder, so the rename never crosses file systems, and the
    // fresh id keeps it from meeting an earlier folder set aside.
    const fs::path aside = path.parent_path() / ("." + path.filename().string() + "." + new_uuid_v7() + ".damaged");
    return ::rename(path.c_str(), aside.c_str()) == 0;
  }
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Creates the key file once. Two processes racing here both end up with the
// same key: each writes a private temporary file and links it into place,
// and the loser of the race reads the winner's key. A damaged store is
// replaced once (its keys are lost); there is no second attempt.
std::optional<SecretBytes> load_or_create_key(const fs::path& path, bool* replaced_damaged) {
  if (path.empty()) return std::nullopt;
  auto current = read_key_file(path);
  if (current.state == KeyFileState::sound) return std::move(current.key);
  if (current.state == KeyFileState::damaged) {
    if (!remove_key_file(path)) return std::nullopt;
    // Set as soon as the old store is gone, so the caller learns of the loss even if making the
    // new key fails below.
    if (replaced_damaged != nullptr) *replaced_damaged = true;
  }
  SecretBytes key(kKeyBytes);
  if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeyBytes)) != 1) return std::nullopt;
  // Placed beside the final file because a hard link cannot cross file systems.
  const fs::path tmp = path.parent_path() / ("." + path.filename().string() + "." + new_uuid_v7() + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  // The bytes must be on disk before the file gets its real name; otherwise a crash could leave a
  // short key file there. A partial write counts as a failure.
  bool ok = ::write(fd, key.bytes.data(), kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && ::fsync(fd) == 0;
  // close stands first so that it runs even when the write has failed.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  // link fails with EEXIST when the name is taken, where rename would overwrite a key another
  // process may already have sealed with.
  const int linked = ::link(tmp.c_str(), path.c_str());
  // Saved here because the unlink that follows may change errno.
  const int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return key;
  // The winner linked a complete file, so it can be read at once. If it does not read as sound,
  // the result is empty and sealing fails.
  if (link_errno == EEXIST) return std::move(read_key_file(path).key);
  return std::nullopt;
}

// Asking for the path also creates the preferences folder when it is missing, so even
// sealing_key_present can have that effect.
std::expected<fs::path, AppError> default_key_file() {
  auto folder = TW_TRY(preferences_folder());
  return folder / kSecretStoreKeyFileName;
}

// Returns -1 for anything but a hex digit. Upper case is accepted although sealing writes lower
// case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::expected<std::string, AppError> protect_api_key_with(const fs::path& key_file, std::string_view plain,
                                                          bool* replaced_damaged) {
  // These checks precede load_or_create_key, so a refused input neither creates a key file nor
  // replaces a damaged one.
  if (plain.empty()) return std::unexpected(failure(kEmptyKey));
  if (static_cast<std::uint64_t>(plain.size()) >= kMaxSecretBytes) return std::unexpected(failure(kKeyTooLarge));
  auto key = load_or_create_key(key_file, replaced_damaged);
  if (!key) return std::unexpected(failure(kCannotProtect));

  // GCM must not see the same nonce twice under one key, so each sealing draws a new one; the same
  // API key sealed twice gives different texts.
  std::array<unsigned char, kNonceBytes> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return std::unexpected(failure(kCannotProtect));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // Laid out as nonce, ciphertext, tag. A 40-byte API key takes 12 + 40 + 16 = 68 bytes, which
  // become 136 hex digits.
  std::vector<unsigned char> out(kNonceBytes + plain.size() + kTagBytes);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  int len = 0;
  // The steps depend on their order: the cipher is chosen first, then the nonce length, and only
  // then are the key and nonce given. A null context stops the chain before it is used.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1)
    return std::unexpected(failure(kCannotProtect));
  std::size_t written = static_cast<std::size_t>(len);
  // GCM adds no bytes here, but the tag can be read only after this call.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + written, &len) != 1)
    return std::unexpected(failure(kCannotProtect));
  written += static_cast<std::size_t>(len);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + kNonceBytes + written) != 1)
    return std::unexpected(failure(kCannotProtect));
  out.resize(kNonceBytes + written + kTagBytes);
  if (out.empty()) return std::unexpected(failure(kEmptyPayload));

  return lower_hex(out);
}

std::expected<std::string, AppError> unprotect_api_key_with(const fs::path& key_file, std::string_view stored) {
  if (stored.size() % 2 != 0) return std::unexpected(failure(kUnreadable));
  std::vector<unsigned char> blob(stored.size() / 2);
  // Two digits make one byte: '4' and 'f' give 4 << 4 | 15 = 0x4f. One bad digit refuses the whole
  // text.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    const int hi = hex_value(stored[2 * i]);
    const int lo = hex_value(stored[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(failure(kUnreadable));
    blob[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // An empty text has an even length and passes the loop, so it gets its own message here.
  if (blob.empty()) return std::unexpected(failure(kStoredEmpty));
  if (static_cast<std::uint64_t>(blob.size()) >= kMaxSecretBytes) return std::unexpected(failure(kStoredTooLarge));
  // Sealing refuses empty input, so a genuine text has at least one byte between nonce and tag: 29
  // bytes or more.
  if (blob.size() <= kNonceBytes + kTagBytes) return std::unexpected(failure(kCannotUnlock));
  auto file = read_key_file(key_file);
  // A damaged store gets its own message; a missing one falls through to the general refusal
  // below. Neither is repaired here, since a new key could not open this text.
  if (file.state == KeyFileState::damaged) return std::unexpected(failure(kStoreDamaged));
  auto& key = file.key;
  if (!key) return std::unexpected(failure(kCannotUnlock));

  const std::size_t ct_len = blob.size() - kNonceBytes - kTagBytes;
  // Wiped on every way out, including the failures below.
  SecretBytes plain(ct_len);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->bytes.data(), blob.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &len, blob.data() + kNonceBytes, static_cast<int>(ct_len)) != 1)
    return std::unexpected(failure(kCannotUnlock));
  std::size_t got = static_cast<std::size_t>(len);
  // The stored tag must be set before the final call, which compares it. Until that succeeds the
  // bytes in plain are unverified; a wrong key or a changed nonce, ciphertext or tag all end here
  // with the same message.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          blob.data() + kNonceBytes + ct_len) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + got, &len) != 1)
    return std::unexpected(failure(kCannotUnlock));
  got += static_cast<std::size_t>(len);
  if (got == 0) return std::unexpected(failure(kEmptyPayload));
  std::string_view view(reinterpret_cast<const char*>(plain.bytes.data()), got);
  // UTF-8 check without pulling in the file layer.
  for (std::size_t i = 0; i < view.size();) {
    const auto c = static_cast<unsigned char>(view[i]);
    // The lead byte gives the length of the sequence. E2 82 AC starts with E2, so n is 3 and two
    // continuation bytes must follow; a stray continuation byte, C0, C1 or anything above F4 gives
    // 0 and is refused.
    std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    // Tested before the bytes after the lead are read, so a sequence cut off at the end never
    // reads past the view.
    if (n == 0 || i + n > view.size()) return std::unexpected(failure(kUnreadable));
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(view[i + k]) & 0xC0) != 0x80) return std::unexpected(failure(kUnreadable));
    // The second byte has tighter limits after some leads. E0 below A0 would be an overlong form,
    // and ED above 9F a surrogate: ED A0 80 would spell U+D800.
    if (n == 3) {
      const auto c1 = static_cast<unsigned char>(view[i + 1]);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return std::unexpected(failure(kUnreadable));
    } else if (n == 4) {
      // F0 below 90 is overlong again, and F4 above 8F would pass U+10FFFF.
      const auto c1 = static_cast<unsigned char>(view[i + 1]);
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return std::unexpected(failure(kUnreadable));
    }
    i += n;
  }
  return std::string(view);
}

std::expected<std::string, AppError> protect_api_key(std::string_view plain, bool* replaced_damaged) {
  // Without a preferences folder the empty path makes key creation fail after
  // the input checks, as the store reports them first.
  auto file = default_key_file();
  return protect_api_key_with(file ? *file : fs::path{}, plain, replaced_damaged);
}

std::expected<std::string, AppError> unprotect_api_key(std::string_view stored) {
  auto file = default_key_file();
  // With an empty path the text is still checked first; then the key reads as missing and the
  // answer is the general refusal to unlock.
  return unprotect_api_key_with(file ? *file : fs::path{}, stored);
}

bool sealing_key_present() {
  auto file = default_key_file();
  if (!file) return false;
  struct stat st{};
  // lstat does not follow links, so a link without a target counts as present, as does a damaged
  // store.
  return ::lstat(file->c_str(), &st) == 0;
}

std::expected<void, AppError> remove_sealing_key() {
  const fs::path file = TW_TRY(default_key_file());
  // A folder at the key file's name is renamed rather than deleted, and this still counts as
  // success.
  if (!remove_key_file(file)) return std::unexpected(failure(kCannotProtect));
  return {};
}

}  // namespace tw::platform
