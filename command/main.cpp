// quillbyte: checks and converts many text files from a shell, through the same judgement and the
// same in-place conversion as the dialog. `quillbyte --help` prints the usage.
#include <cstdio>
#include <string>

#include "command/Options.h"
#include "command/Run.h"
#include "platform/storage/Resolve.h"

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "quillbyte: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  // A run over a tree resolves each folder once, not once for every file and step in it.
  set_folder_cache(true);
  switch (options.command) {
    case Command::HELP:
      std::fputs(USAGE, stdout);
      return EXIT_ALL_RIGHT;
    case Command::VERSION:
      std::printf("quillbyte %s\n", QB_VERSION);
      return EXIT_ALL_RIGHT;
    case Command::LIST:
      return RunList();
    case Command::CHECK:
      return RunCheck(options);
    case Command::CONVERT:
      if (options.paths.size() == 1 && options.paths[0] == "-") return RunFilter(options);
      return RunConvert(options);
    case Command::NONE:
      break;
  }
  return EXIT_USAGE;
}
