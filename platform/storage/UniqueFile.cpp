#include "platform/storage/UniqueFile.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Posix.h"

namespace {
// Names taken by someone else are skipped, this many times at most.
constexpr int MOST_NAME_ATTEMPTS = 64;

std::atomic<unsigned> g_unique_counter{0};

uint32 RandomWord() {
  uint32 word = 0;
  // Uniqueness rests on the process id and the counter; the random part only makes the name
  // hard to guess, so a short or failed getrandom is harmless.
  if (::getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
    word = static_cast<uint32>(reinterpret_cast<uintptr_t>(&word)) ^
           static_cast<uint32>(::time(nullptr));
  }
  return word;
}
}  // namespace

namespace storage_internal {
std::string UniqueName(const char* prefix, const char* suffix) {
  char unique[48];
  std::snprintf(unique, sizeof unique, "%ld-%u-%08x", static_cast<long>(::getpid()),
                g_unique_counter.fetch_add(1), RandomWord());
  return std::string(prefix) + unique + suffix;
}
}  // namespace storage_internal

status_t create_unique_file(const char* directory, const char* prefix, const char* suffix,
                            uint32 open_mode, BFile* file, BEntry* entry) {
  if (directory == nullptr || directory[0] == '\0' || prefix == nullptr || suffix == nullptr ||
      file == nullptr || entry == nullptr) {
    return B_BAD_VALUE;
  }
  file->Unset();
  entry->Unset();
  std::string dir = directory;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const uint32 mode = (open_mode & 0x3) | B_CREATE_FILE | B_FAIL_IF_EXISTS;
  // A name taken by someone else is skipped; anything else (no room, no permission) will not get
  // better with another name.
  status_t status = B_FILE_EXISTS;
  for (int attempt = 0; attempt < MOST_NAME_ATTEMPTS && status == B_FILE_EXISTS; ++attempt) {
    std::string path =
        (dir == "/" ? "" : dir) + "/" + storage_internal::UniqueName(prefix, suffix);
    status = file->SetTo(path.c_str(), mode);
    if (status != B_OK) continue;
    status = entry->SetTo(path.c_str(), false);
    if (status != B_OK) {
      file->Unset();
      posix::Unlink(path.c_str());
    }
  }
  if (status != B_OK) {
    file->Unset();
    entry->Unset();
  }
  return status;
}
