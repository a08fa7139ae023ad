// qb-write-icons DIR: writes the icons for the icon theme, DIR/32x32/quillbyte.png and
// DIR/16x16/quillbyte.png, making the two folders. Exits 0, or 1 with the reason.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/IconPng.h"
#include "host/Icons.h"
#include "platform/storage/Posix.h"

namespace {

// Makes the folder for this size, encodes the picture and writes it over an earlier one. Reports
// its own failures on standard error, so main only needs the result.
bool Write(const std::string& dir, int size, const std::vector<uint8>& pixels) {
  const std::string folder = dir + "/" + std::to_string(size) + "x" + std::to_string(size);
  // A folder left by an earlier run is fine.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "qb-write-icons: cannot make %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<uint8> png = qb::host::EncodeIconPng(pixels, size);
  const std::string path = folder + "/quillbyte.png";
  int fd = posix::Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The order matters: a negative fd ends the chain before WriteAll could use it. Close is checked
  // too, since some write errors only show up there.
  if (png.empty() || fd < 0 || posix::WriteAll(fd, png.data(), png.size()) < 0 ||
      posix::Close(fd) != B_OK) {
    std::fprintf(stderr, "qb-write-icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb-write-icons DIR\n");
    return 1;
  }
  // mkdir makes one level only: DIR must exist before Write adds its subfolders, and DIR's own
  // parent must be there already.
  if (::mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "qb-write-icons: cannot make %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  bool ok = Write(argv[1], qb::host::LARGE_ICON_SIZE, qb::host::LargeIcon());
  // Write stands before "&& ok" so that the small icon is still tried when the large one failed.
  ok = Write(argv[1], qb::host::SMALL_ICON_SIZE, qb::host::SmallIcon()) && ok;
  return ok ? 0 : 1;
}
