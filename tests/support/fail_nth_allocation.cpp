// Preloaded into a program, makes its N-th allocation fail as an exhausted heap would: malloc,
// calloc and realloc counted together from the program's start, N from IFREPORT_FAIL_ALLOCATION
// (none when unset or 0). When it fails one, it appends its number and a newline to the file
// that IFREPORT_FAIL_ALLOCATION_RECORD names, so that a run past the program's last allocation
// can be told apart from one whose failure cost nothing.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

unsigned long allocations = 0;

// No allocation of its own: this runs inside malloc.
void Record(unsigned long number) {
  const char* path = std::getenv("IFREPORT_FAIL_ALLOCATION_RECORD");
  if (path == nullptr) {
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  char text[24];
  std::size_t length = sizeof(text);
  text[--length] = '\n';
  do {
    text[--length] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  [[maybe_unused]] const ssize_t written = ::write(fd, text + length, sizeof(text) - length);
  ::close(fd);
}

bool FailThisOne() {
  static const unsigned long target = [] {
    const char* value = std::getenv("IFREPORT_FAIL_ALLOCATION");
    return value == nullptr ? 0UL : std::strtoul(value, nullptr, 10);
  }();
  if (++allocations != target) {
    return false;
  }
  Record(allocations);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return FailThisOne() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return FailThisOne() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  return FailThisOne() ? nullptr : __libc_realloc(pointer, size);
}

}  // extern "C"
