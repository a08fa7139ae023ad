// qb-check-image IMAGE: part of the build; fails it unless the image, with its resources
// appended, still loads as an add-on (dlopen, process_refs found by name) and its resource
// block reads back whole. Exits 0, or 1 with the reason on standard error.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/filemanager/ImageResources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qb-check-image IMAGE\n");
    return 1;
  }
  const char* image = argv[1];
  void* handle = dlopen(image, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "qb-check-image: %s does not load: %s\n", image, dlerror());
    return 1;
  }
  if (dlsym(handle, "process_refs") == nullptr) {
    std::fprintf(stderr, "qb-check-image: %s has no process_refs\n", image);
    return 1;
  }
  qb::resources::ResourceBlock block;
  status_t status = qb::resources::ReadImageResources(image, &block);
  if (status != B_OK) {
    std::fprintf(stderr, "qb-check-image: %s: its resources do not read back: %s\n", image,
                 std::strerror(-status));
    return 1;
  }
  return 0;
}
