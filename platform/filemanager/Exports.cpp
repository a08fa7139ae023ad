// The image's export list: the names a file manager may look up in it, each NUL-terminated.
[[gnu::section(".exports"), gnu::used]] static const char EXPORTS[] = "process_refs";
