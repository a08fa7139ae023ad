// Built into every program and library of a sanitizer build (QB_SANITIZE): what the sanitizers
// are to leave alone, because it lies in system libraries that this project does not build.
#if defined(__SANITIZE_ADDRESS__)
// fontconfig and libdbus keep allocations for the life of the process that they never free
// (Qt reaches them for fonts and, on X11, for the session bus).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer: its locks (futexes) are invisible to it, so its own
// bookkeeping (the posted-event queue, shared arrays) looks racy when seen only through the
// memory calls it makes. Those calls are ignored; our code's accesses are still checked, and the
// display hands every call to the Qt thread over under a lock of its own that is visible.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         // The X11 plugin reads the connection on a thread of its own through these, which are
         // not built for ThreadSanitizer either.
         "called_from_lib:libQt6XcbQpa.so.6\n"
         "called_from_lib:libxcb.so.1\n"
         "deadlock:libX11.so.6\n"
         // Where a D-Bus session bus can be reached (on a desktop, or where dbus-launch starts
         // one for an X server), Qt on X11 talks to it through Qt's D-Bus module and libdbus for
         // the theme, the portal and accessibility; their threads and locks are not built for
         // ThreadSanitizer either (libdbus takes the locks that Qt's module gives it, in
         // differing orders), and libdbus's own accesses among its threads are left alone.
         "called_from_lib:libQt6DBus.so.6\n"
         "called_from_lib:libdbus-1.so.3\n"
         "mutex:libQt6DBus.so.6\n"
         "race:libdbus-1.so.3\n"
         "deadlock:libdbus-1.so.3\n"
         // Qt's D-Bus module runs its connections on a thread of its own whose event loop is
         // GLib's; GLib creates and writes its wake-up descriptors among its own threads.
         "race:libglib-2.0.so.0\n"
         // glibc's iconv loads and unloads its code-page modules (dlopen, dlclose) under the
         // dynamic loader's own lock, which is invisible too: threads opening converters of
         // different code pages at once look as if they raced on the loader's own records.
         "race:ld-linux-x86-64.so.2\n";
}
#endif
