// SPDX-License-Identifier: MIT
// Linked with --wrap=malloc and --wrap=free into a build of the reader's
// table: every block that the statically linked code (the reader among it)
// asks malloc for ends exactly where an unreadable page begins, so a read
// even one byte past its end crashes in any build, not only under ASan.
// Blocks are aligned only as far as their size allows, which is all the
// reader's byte and int32 buffers need.

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <mutex>

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* p);

namespace {

struct Block {
  void* user = nullptr;
  void* base = nullptr;
  size_t length = 0;
};

constexpr size_t kMaxBlocks = 4096;
Block blocks[kMaxBlocks];
std::mutex blocksLock;

void onFault(int signal) {
  static const char text[] = "SIGSEGV: a read or write past the end of a block, into its guard page\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

const bool handlerInstalled = [] {
  std::signal(SIGSEGV, onFault);
  return true;
}();

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t data = (size + page - 1) / page * page;
  const size_t length = data + page;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  char* guard = static_cast<char*>(base) + data;
  if (mprotect(guard, page, PROT_NONE) != 0) {
    munmap(base, length);
    return nullptr;
  }
  void* user = guard - size;
  const std::lock_guard<std::mutex> hold(blocksLock);
  for (Block& b : blocks) {
    if (!b.user) {
      b = {user, base, length};
      return user;
    }
  }
  munmap(base, length);  // the table is full: as if memory had run out
  return nullptr;
}

extern "C" void __wrap_free(void* p) {
  if (!p) return;
  {
    const std::lock_guard<std::mutex> hold(blocksLock);
    for (Block& b : blocks) {
      if (b.user == p) {
        munmap(b.base, b.length);
        b = {};
        return;
      }
    }
  }
  // Memory from elsewhere (a shared library's malloc) goes back there.
  __real_free(p);
}
