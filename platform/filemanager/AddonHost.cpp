// addon-host IMAGE [FILE...]: stands in for the file manager. It loads the add-on image, finds
// its entry process_refs by name and calls it, on a thread of its own, with the current folder
// and a selection message whose "refs" are the files in the order given, while the main thread
// runs the display it installs: Qt, or the headless one with QB_DISPLAY=headless (tests). The
// add-on uses the host's display and installs none of its own. Every FILE is a path, whatever it
// starts with; relative paths are taken from the current folder, and one that does not exist is
// passed all the same, for the add-on to report. Exits 0 once the entry has returned and every
// alert it showed has been closed; 2, with the reason on standard error, when there are no
// arguments, the image does not load, it has no process_refs, or there is no screen.
#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/ProgramDisplay.h"
#include "platform/filemanager/ImageResources.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Display.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"

namespace {

constexpr int CANNOT_RUN = 2;
constexpr uint32 REFS_RECEIVED = FourCharCode("RRCV");
constexpr uint32 LARGE_ICON_TYPE = FourCharCode("ICON");
constexpr int32 LARGE_ICON_SIZE = 32;

using ProcessRefs = void (*)(entry_ref directory, BMessage* message, void* reserved);

struct Call {
  ProcessRefs entry;
  entry_ref folder;
  BMessage selection;
};

int32 CallEntry(void* data) {
  auto* call = static_cast<Call*>(data);
  call->entry(call->folder, &call->selection, nullptr);
  return 0;
}

std::string WorkingDirectory() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string("/");
}

// The reference for a path as given. Where the storage layer cannot make one (its folder does
// not exist or cannot be searched, or a trailing slash names a directory that is not one), the
// path is split as it is written, trailing slashes kept with the name, so that the add-on still
// gets it and can say that it cannot open it.
entry_ref RefFor(const std::string& path) {
  entry_ref ref;
  if (get_ref_for_path(path.c_str(), &ref) == B_OK) return ref;
  ref = entry_ref();
  if (path.empty()) {
    ref.directory_path = WorkingDirectory();
    return ref;
  }
  std::string absolute = path[0] == '/' ? path : WorkingDirectory() + "/" + path;
  size_t last = absolute.find_last_not_of('/');
  size_t slash = last == std::string::npos ? 0 : absolute.rfind('/', last);
  ref.directory_path = slash == 0 ? "/" : absolute.substr(0, slash);
  ref.name = absolute.substr(slash + 1);
  return ref;
}

bool ScreenNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QB_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

int NoScreen() {
  std::fprintf(stderr,
               "addon-host: there is no screen to show the add-on's windows on. Run it under a "
               "virtual X server, for example:\n"
               "  xvfb-run -a addon-host IMAGE [FILE...]\n"
               "or from a terminal inside your desktop session.\n");
  return CANNOT_RUN;
}

// The image's large icon becomes the icon of the windows it shows, as a file manager shows it.
void UseImageIcon(const char* image) {
  qb::resources::ResourceBlock block;
  if (qb::resources::ReadImageResources(image, &block) != B_OK) return;
  const qb::resources::Resource* icon = block.Find(LARGE_ICON_TYPE, 1);
  if (icon == nullptr || icon->data.size() != LARGE_ICON_SIZE * LARGE_ICON_SIZE) return;
  qb::display::SetApplicationIcon(icon->data.data(), LARGE_ICON_SIZE, LARGE_ICON_SIZE);
}

}  // namespace

int main(int argc, char** argv) {
  // As a file manager does: the user's locale, whose language the add-on then speaks.
  std::setlocale(LC_ALL, "");
  if (argc < 2) {
    std::fprintf(stderr, "usage: addon-host IMAGE [FILE...]\n");
    return CANNOT_RUN;
  }
  const char* image = argv[1];
  // dlopen looks for a bare name along the library path; the image is a file, as given.
  const std::string image_path = std::strchr(image, '/') ? image : std::string("./") + image;
  void* handle = dlopen(image_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "addon-host: cannot load the add-on image %s: %s\n", image, dlerror());
    return CANNOT_RUN;
  }
  auto entry = reinterpret_cast<ProcessRefs>(dlsym(handle, "process_refs"));
  if (entry == nullptr) {
    std::fprintf(stderr, "addon-host: %s is not an add-on: it has no entry named process_refs\n",
                 image);
    return CANNOT_RUN;
  }

  auto call = std::make_unique<Call>();
  call->entry = entry;
  call->folder = RefFor(WorkingDirectory());
  call->selection.what = REFS_RECEIVED;
  for (int i = 2; i < argc; ++i) {
    entry_ref ref = RefFor(argv[i]);
    call->selection.AddRef("refs", &ref);
  }

  if (!ScreenNamed()) return NoScreen();
  qb::display::InstallProgramDisplay();
  UseImageIcon(image);
  BApplication application("application/x-vnd.addon-host");
  if (qb::display::Current() == nullptr) return NoScreen();

  thread_id thread = spawn_thread(CallEntry, "process_refs", B_NORMAL_PRIORITY, call.get());
  if (thread < 0 || resume_thread(thread) != B_OK) {
    std::fprintf(stderr, "addon-host: cannot start a thread for the add-on\n");
    return CANNOT_RUN;
  }
  status_t ignored = B_OK;
  wait_for_thread(thread, &ignored);
  BAlert::WaitUntilNoneOpen();
  return 0;
}
