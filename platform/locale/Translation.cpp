#include "platform/locale/Translation.h"

#include <dlfcn.h>
#include <libintl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace qb::locale {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where the code that holds this function lies: the add-on image, or a program of the build.
// The main program's name is given as it was started (maybe relative, maybe empty), so the
// kernel's own link to it is read instead.
std::string ImageFolder() {
  Dl_info info{};
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&CatalogFolder), &info) != 0 && info.dli_fname != nullptr) {
    path = info.dli_fname;
  }
  if (path.empty() || path[0] != '/') {
    char self[PATH_MAX];
    ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    if (size > 0) path.assign(self, static_cast<size_t>(size));
  }
  char real[PATH_MAX];
  if (!path.empty() && realpath(path.c_str(), real) != nullptr) path = real;
  return path.empty() ? std::string(".") : FolderOf(path);
}

std::string FindCatalogFolder() {
  const std::string image = ImageFolder();
  // Installed: PREFIX/lib/quillbyte holds the image, PREFIX/share/locale the catalogs.
  if (EndsWith(image, "/lib/quillbyte")) return FolderOf(FolderOf(image)) + "/share/locale";
  // The build: bin/ holds the programs, share/locale beside it the catalogs.
  return FolderOf(image) + "/share/locale";
}

void Bind() {
  static std::once_flag once;
  std::call_once(once, []() {
    bindtextdomain(TEXT_DOMAIN, CatalogFolder());
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
  });
}

}  // namespace

const char* CatalogFolder() {
  static const std::string* folder = new std::string(FindCatalogFolder());
  return folder->c_str();
}

const char* Translate(const char* english) {
  if (english == nullptr || *english == '\0') return english;
  Bind();
  return dgettext(TEXT_DOMAIN, english);
}

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
  Bind();
  return dngettext(TEXT_DOMAIN, singular, plural, count);
}

}  // namespace qb::locale
