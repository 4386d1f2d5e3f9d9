// Preloaded into tellwick-ipc by the failure-injection tests: makes chosen write steps of the
// process fail as a full or failing disk would. Steps are counted in call order: each write(2),
// pwrite(2) or writev(2) to a regular file, fsync(2), fdatasync(2), rename(2), renameat(2),
// renameat2(2), link(2), linkat(2), mkdir(2) and mkdirat(2). TW_FAIL_AT=N fails the Nth (ENOSPC;
// EIO for the syncs); TW_FAIL_FROM=N fails the Nth and every step after it, as a disk that stays
// full, so that even the undoing of a change cannot write. TW_FAIL_TRACE=1 prints "fail-steps N"
// on stderr at exit, so a test can count the steps of a command once and then fail each in turn.
// Writes to pipes (the answer, the trace) never count.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long fail_at = 0;
static long fail_from = 0;
static int tracing = 0;
static atomic_long steps;

__attribute__((constructor)) static void fail_shim_init(void) {
  const char* at = getenv("TW_FAIL_AT");
  if (at != NULL) fail_at = strtol(at, NULL, 10);
  const char* from = getenv("TW_FAIL_FROM");
  if (from != NULL) fail_from = strtol(from, NULL, 10);
  tracing = getenv("TW_FAIL_TRACE") != NULL;
}

__attribute__((destructor)) static void fail_shim_report(void) {
  if (tracing) dprintf(2, "fail-steps %ld\n", atomic_load(&steps));
}

// Counts one step; true when it is the one to fail.
static int fails_now(void) {
  const long step = atomic_fetch_add(&steps, 1) + 1;
  return step == fail_at || (fail_from > 0 && step >= fail_from);
}

static int regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buf, size_t n) {
  if (regular(fd) && fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (regular(fd) && fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(pwrite)(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  if (regular(fd) && fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(pwrite64)(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (regular(fd) && fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(writev)(fd, iov, count);
}

int fsync(int fd) {
  if (fails_now()) {
    errno = EIO;
    return -1;
  }
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  if (fails_now()) {
    errno = EIO;
    return -1;
  }
  return REAL(fdatasync)(fd);
}

int rename(const char* from, const char* to) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(renameat)(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(renameat2)(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(link)(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(linkat)(from_dir, from, to_dir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(mkdir)(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  if (fails_now()) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(mkdirat)(dir, path, mode);
}
