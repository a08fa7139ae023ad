// qb-add-resources IMAGE: the build step that gives the image its resources. Whatever followed
// the ELF image before (an older block) is cut off, the gap up to the next multiple of the
// image's largest segment alignment is filled with zeros, and the block is appended. Exits 0,
// or 1 with the reason on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/Resources.h"
#include "platform/filemanager/ImageResources.h"
#include "platform/storage/Posix.h"

namespace {

int Fail(const char* image, const char* what, status_t status) {
  std::fprintf(stderr, "qb-add-resources: %s: %s: %s\n", image, what, std::strerror(-status));
  return 1;
}

status_t ReadAll(int fd, std::vector<uint8>* bytes) {
  uint8 buffer[65536];
  for (;;) {
    ssize_t n = posix::ReadSome(fd, buffer, sizeof(buffer));
    if (n < 0) return static_cast<status_t>(n);
    if (n == 0) return B_OK;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
}

status_t Truncate(int fd, off_t size) {
  for (;;) {
    if (::ftruncate(fd, size) == 0) return B_OK;
    if (errno != EINTR) return -errno;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb-add-resources IMAGE\n");
    return 1;
  }
  const char* image = argv[1];
  int fd = posix::Open(image, O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail(image, "cannot open", fd);
  std::vector<uint8> file;
  status_t status = ReadAll(fd, &file);
  if (status != B_OK) return Fail(image, "cannot read", status);
  uint64 end = 0;
  uint64 alignment = 1;
  status = qb::resources::ElfImageEnd(file, &end, &alignment);
  if (status != B_OK) return Fail(image, "not an ELF image", status);

  const uint64 placement = (end + alignment - 1) / alignment * alignment;
  std::vector<uint8> tail(placement - end, 0);
  std::vector<uint8> block = qb::host::BuildResourceBlock(qb::host::ImageResources());
  tail.insert(tail.end(), block.begin(), block.end());

  status = Truncate(fd, static_cast<off_t>(end));
  if (status != B_OK) return Fail(image, "cannot cut", status);
  if (::lseek(fd, static_cast<off_t>(end), SEEK_SET) < 0) return Fail(image, "cannot seek", -errno);
  ssize_t written = posix::WriteAll(fd, tail.data(), tail.size());
  if (written < 0) return Fail(image, "cannot write", static_cast<status_t>(written));
  status = posix::Close(fd);
  if (status != B_OK) return Fail(image, "cannot close", status);
  return 0;
}
