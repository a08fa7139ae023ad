/*
 * Guesses a text's code page with uchardet, and converts text from a named code page to UTF-8 with
 * iconv. The two functions share no state: each call makes its own detector or converter, released
 * on return. A guessed name can be handed to the decoder, which returns false when the bytes do
 * not fit it.
 */
#include "platform/encoding/Detector.h"

#include <errno.h>
#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace qb::detect {

namespace {

struct DetectorDeleter {
  void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

// Not copyable, since two owners would close the same converter twice.
struct IconvHandle {
  iconv_t handle;
  explicit IconvHandle(const char* from) : handle(iconv_open("UTF-8", from)) {}
  ~IconvHandle() {
    if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool Open() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace

std::string GuessCodePage(const char* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return std::string();
  // A detector per call: it keeps state, and calls may come from several threads at once.
  std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
  if (!detector) return std::string();
  if (uchardet_handle_data(detector.get(), bytes, count) != 0) return std::string();
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  // The detector owns the name, so it is copied before the detector is deleted.
  std::string name = charset != nullptr ? charset : "";
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

bool DecodeNamed(const char* name, const char* bytes, size_t count, bool cut_allowed,
                 std::string* utf8) {
  utf8->clear();
  if (name == nullptr || (bytes == nullptr && count != 0)) return false;
  IconvHandle converter(name);
  if (!converter.Open()) return false;
  char* in = const_cast<char*>(bytes);
  size_t in_left = count;
  char out[4096];
  while (in_left > 0) {
    char* out_pointer = out;
    size_t out_left = sizeof out;
    const size_t result = iconv(converter.handle, &in, &in_left, &out_pointer, &out_left);
    // Saved at once, as the append may allocate and change errno.
    const int error = errno;
    utf8->append(out, static_cast<size_t>(out_pointer - out));
    if (result != static_cast<size_t>(-1)) break;
    // The buffer is full: 5000 ASCII bytes give 4096 here and 904 on the next pass, iconv having
    // advanced `in` and `in_left`.
    if (error == E2BIG) continue;
    // The source ends inside a character; what was converted before it stays in *utf8.
    if (error == EINVAL && cut_allowed) break;
    utf8->clear();
    return false;
  }
  // The end of the text: what a stateful code page still holds.
  char* out_pointer = out;
  size_t out_left = sizeof out;
  if (iconv(converter.handle, nullptr, nullptr, &out_pointer, &out_left) ==
      static_cast<size_t>(-1)) {
    utf8->clear();
    return false;
  }
  utf8->append(out, static_cast<size_t>(out_pointer - out));
  return true;
}

}  // namespace qb::detect
