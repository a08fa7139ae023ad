/*
 * Turns the command line into an Options value, or into one error message and false. ParseOptions
 * settles the command from the first word, then sorts each later word into a path, a long option
 * or a group of short ones. Two name tables decide whether an option takes a value, and Parser's
 * methods check the value and store it. The command has to be known before the options are read,
 * because some flags are refused unless it is convert. Checks that need the whole line, such as a
 * missing path, come after the loop.
 */
#include "command/Options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "command/Names.h"

// This text is written by hand and not built from the tables WITH_VALUE and FLAGS below, so a new
// option has to be added here, in its table and in the Parser method that handles it.
const char USAGE[] =
    "usage: quillbyte check [--eol E] [--to CODEPAGE] [--editorconfig] [options] PATH...\n"
    "       quillbyte convert [--eol lf|crlf|cr] [--to CODEPAGE] [options] PATH...\n"
    "       quillbyte convert [--eol lf|crlf|cr] [--to CODEPAGE] [options] -\n"
    "       quillbyte list\n"
    "       quillbyte --help | --version\n"
    "\n"
    "check     prints, per file, tab-separated: the path, its line breaks (LF, CRLF, CR,\n"
    "          mixed with the counts, or none), its code page (a name of the list, ASCII or\n"
    "          unknown) and its kind (text, utf16 or binary); given a target (--eol, --to,\n"
    "          --bom or .editorconfig), only the files not in that form, each with what\n"
    "          differs, and exit status 1 when there is any\n"
    "convert   rewrites each text file in place, to the line breaks of --eol and/or the code\n"
    "          page of --to; what is not given stays as the file has it; with the one\n"
    "          path -, standard input to standard output (nothing written when held back)\n"
    "list      prints the code pages and the names each may be given by\n"
    "\n"
    "Without --eol, --to and --bom, each file's target comes from the .editorconfig files\n"
    "that govern it (end_of_line, charset); a file they say nothing of is left alone.\n"
    "\n"
    "options of convert:\n"
    "  --from CODEPAGE        the file's code page, instead of the one judged from its bytes\n"
    "  --from-eol lf|crlf|cr  the file's line breaks, instead of those judged\n"
    "  --force                convert also what would lose something (substitutes, control\n"
    "                         characters, a text encoded twice, NUL bytes, other names)\n"
    "  --trash                move each file's old text into the desktop's Trash, from which\n"
    "                         a file manager restores it; a file whose file system has no\n"
    "                         usable Trash is held back\n"
    "  -n, --dry-run          say what would be done, change nothing\n"
    "  -k, --keep-date        give each converted file its old modification time\n"
    "options of check and convert:\n"
    "  --eol lf|crlf|cr       the line breaks to write (check: wanted)\n"
    "  --to CODEPAGE          the code page to write (check: wanted); utf-16le, utf-16be\n"
    "  --bom keep|add|remove  a UTF-8 text's mark: as the file has it (default), or not\n"
    "  --editorconfig         targets from .editorconfig where the command line gives none\n"
    "  --no-editorconfig      never read .editorconfig files\n"
    "  -q, --quiet            print only problems (check: nothing; the status tells)\n"
    "  -v, --verbose          convert: print one line per file; check: print under each\n"
    "                         file its first lines beyond ASCII as its code page reads them\n"
    "  -0, --null             end each record with NUL, paths as they are\n"
    "  --json                 one JSON object per file (convert: every file)\n"
    "  -r, --recursive        walk folders, leaving out version control folders (.git,\n"
    "                         .hg, .svn, .bzr, _darcs, CVS), hidden entries, what git\n"
    "                         ignores or .gitattributes marks -text or binary, links, and\n"
    "                         what is not a regular file; the summary counts them\n"
    "  --hidden               walk hidden files and folders too\n"
    "  --no-ignore            walk what git ignores or marks -text or binary too\n"
    "  --exclude GLOB         leave out what GLOB matches: the name, or the path below the\n"
    "                         PATH where GLOB holds a slash (may be given again)\n"
    "  --follow-links         follow links to files and folders met in a walk\n"
    "  -j, --jobs N           work on N files at once (default: the number of processors;\n"
    "                         for convert sixteen times as many, at most 256)\n"
    "  --candidates LIST      tell each file's code page only among these pages (names as\n"
    "                         'list' prints them, separated by commas: cp1251,koi8-r,cp866)\n"
    "\n"
    "Binary files are passed over, files already right are not rewritten, and a file that\n"
    "would lose anything, or whose code page cannot be told, is held back and named.\n"
    "Exit status: 0 when every text file was converted or already right (check: in the form\n"
    "asked for), 1 when any was held back or failed (check: was not), 64 for a usage error.\n";

namespace {

// Works directly on the caller's options and error text. Each method that returns false has
// already written the message, so ParseOptions can stop at once without adding one.
struct Parser {
  Options* options;
  std::string* error;

  // Returns false so that a caller can write the message and give up in a single return statement.
  bool Fail(const std::string& message) {
    *error = message;
    return false;
  }

  // The row is written only once the name is known, so an unknown name leaves the optional as it
  // was.
  bool CodePage(std::string_view option, std::string_view value, std::optional<int>* row) {
    const int found = CodePageRowNamed(value);
    if (found < 0) {
      return Fail("unknown code page \"" + std::string(value) + "\" for " + std::string(option) +
                  " ('quillbyte list' shows the names)");
    }
    *row = found;
    return true;
  }

  bool LineStyle(std::string_view option, std::string_view value, std::optional<int>* row) {
    const int found = LineStyleRowNamed(value);
    if (found < 0) {
      return Fail("unknown line breaks \"" + std::string(value) + "\" for " +
                  std::string(option) + " (lf, crlf or cr)");
    }
    *row = found;
    return true;
  }

  bool Mark(std::string_view value) {
    if (value == "keep") {
      options->bom = Bom::KEEP;
    } else if (value == "add") {
      options->bom = Bom::ADD;
    } else if (value == "remove") {
      options->bom = Bom::REMOVE;
    } else {
      return Fail("--bom wants keep, add or remove, not \"" + std::string(value) + "\"");
    }
    return true;
  }

  // The byte order a UTF-16 page name asks for ("utf-16be", "UTF16LE").
  static Utf16Order Order(std::string_view name) {
    // Folds the name as the page lookup does, so "UTF-16BE", "utf_16be" and "utf16be" ask for the
    // same order. Plain "utf-16" names no order and gives ANY.
    std::string folded;
    for (char c : name)
      if (c != '-' && c != '_' && c != ' ') folded += static_cast<char>(std::tolower(c));
    if (folded == "utf16be") return Utf16Order::BIG;
    if (folded == "utf16le") return Utf16Order::LITTLE;
    return Utf16Order::ANY;
  }

  bool Jobs(std::string_view value) {
    // strtol needs text that ends in NUL, which a view into a longer word does not promise.
    const std::string text(value);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would make a good number look bad.
    errno = 0;
    const long jobs = std::strtol(text.c_str(), &end, 10);
    // The end pointer catches trailing characters: "8x" stops at the x and is refused. Text
    // without digits, such as "abc", stops at its first character. The upper bound also keeps the
    // number within an int for the cast below.
    if (text.empty() || *end != '\0' || errno != 0 || jobs < 1 || jobs > 1024) {
      return Fail("-j wants a number of files from 1 to 1024, not \"" + text + "\"");
    }
    options->jobs = static_cast<int>(jobs);
    return true;
  }

  // A comma-separated list of code-page names.
  bool Candidates(std::string_view list) {
    // Gathers one bit per page. "cp1251,koi8-r,cp866" sets the bits of rows 14, 21 and 13, and a
    // page named twice just sets its bit again.
    RowSet rows = 0;
    while (true) {
      const size_t comma = list.find(',');
      // Without a comma the length is npos, which takes the rest of the list as the last name. An
      // empty name, as after the comma in "cp1251,", matches no page and is refused.
      const std::string_view name = list.substr(0, comma);
      const int row = CodePageRowNamed(name);
      if (row < 0) {
        return Fail("--candidates: \"" + std::string(name) +
                    "\" is not a code page ('quillbyte list' names them)");
      }
      rows |= RowBit(row);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    // Stored only when the whole list has been understood; a second --candidates replaces the
    // first instead of adding to it.
    options->candidates = rows;
    return true;
  }

  // Relies on the command having been set before any option is parsed.
  bool ConvertOnly(std::string_view option) {
    if (options->command == Command::CONVERT) return true;
    return Fail(std::string(option) + " is an option of convert only ('quillbyte --help')");
  }

  // A long option with a value, given as "--name value" or "--name=value".
  bool LongWithValue(std::string_view name, std::string_view value) {
    if (name == "--jobs") return Jobs(value);
    if (name == "--candidates") return Candidates(value);
    if (name == "--exclude") {
      if (value.empty()) return Fail("--exclude wants a glob ('quillbyte --help')");
      // Globs add up over repeated options, while the other options here keep the last value
      // given.
      options->excludes.emplace_back(value);
      return true;
    }
    if (name == "--bom") return Mark(value);
    if (name == "--eol") return LineStyle(name, value, &options->wanted.eol);
    if (name == "--from-eol") return LineStyle(name, value, &options->wanted.from_eol);
    if (name == "--to") {
      // The order is set anew by each --to, so in "--to utf-16be --to utf-8" the later one puts it
      // back to ANY.
      options->order = Order(value);
      if (options->order == Utf16Order::BIG) {
        // The alias table has "utf-16le" but no "utf-16be". Both orders share one row, so the row
        // is looked up under the little-endian name and the order alone tells them apart.
        options->wanted.to = CodePageRowNamed("utf-16le");
        return true;
      }
      return CodePage(name, value, &options->wanted.to);
    }
    // What is left here is --from, the one name in WITH_VALUE without a test above. A new name
    // added to that table needs its own branch before this point, or its value would be read as
    // the source page.
    options->from_order = Order(value);
    if (options->from_order == Utf16Order::BIG) {
      options->wanted.from = CodePageRowNamed("utf-16le");
      return true;
    }
    return CodePage(name, value, &options->wanted.from);
  }

  bool Flag(std::string_view name) {
    if (name == "-r" || name == "--recursive") {
      options->recursive = true;
      return true;
    }
    if (name == "--help") {
      options->command = Command::HELP;
      return true;
    }
    if (name == "-v" || name == "--verbose") {
      // Verbose and quiet share one field, so the later of the two wins.
      options->verbosity = Verbosity::VERBOSE;
      return true;
    }
    if (name == "--hidden") {
      options->hidden = true;
      return true;
    }
    if (name == "--no-ignore") {
      options->no_ignore = true;
      return true;
    }
    if (name == "--follow-links") {
      options->follow_links = true;
      return true;
    }
    if (name == "-q" || name == "--quiet") {
      options->verbosity = Verbosity::QUIET;
      return true;
    }
    if (name == "--editorconfig") {
      // This flag and its opposite each clear the other, so both are never set and the last one
      // given counts.
      options->editorconfig = true;
      options->no_editorconfig = false;
      return true;
    }
    if (name == "--no-editorconfig") {
      options->no_editorconfig = true;
      options->editorconfig = false;
      return true;
    }
    if (name == "-0" || name == "--null") {
      // NUL records and JSON also share a field; "-0 --json" ends as JSON.
      options->records = Records::NUL;
      return true;
    }
    if (name == "--json") {
      options->records = Records::JSON;
      return true;
    }
    // The flags handled above work with any command that takes options; those below change how
    // files are rewritten and are refused unless the command is convert. A name in FLAGS with no
    // test in this method would pass here for convert and set nothing.
    if (!ConvertOnly(name)) return false;
    if (name == "-n" || name == "--dry-run") options->dry_run = true;
    if (name == "--force") options->force = true;
    if (name == "--trash") options->trash = true;
    if (name == "-k" || name == "--keep-date") options->keep_date = true;
    return true;
  }
};

// Names that take a value. The short -j is missing on purpose of the lookup: the letter loop in
// ParseOptions handles it before consulting a table.
constexpr std::string_view WITH_VALUE[] = {"--eol",  "--to",      "--from",      "--from-eol", "--bom",
                                           "--jobs", "--exclude", "--candidates"};
constexpr std::string_view FLAGS[] = {"-r",        "--recursive", "-n",          "--dry-run",
                                      "-q",        "--quiet",     "-v",          "--verbose",
                                      "--force",   "--trash",     "--help",      "--hidden",
                                      "--no-ignore", "--follow-links", "--editorconfig", "--no-editorconfig", "-0",
                                      "--null",    "--json",      "-k",          "--keep-date"};

// The table is a template parameter, so arrays of different lengths can be searched by the same
// function.
bool IsOneOf(std::string_view name, const auto& names) {
  for (std::string_view known : names)
    if (known == name) return true;
  return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  *options = Options();
  if (argc < 2) {
    *error = "no command given ('quillbyte --help' shows the usage)";
    return false;
  }
  // The command has to be the first word; only help and version may stand in its place, and these
  // return without looking at the words after them.
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    options->command = Command::HELP;
    return true;
  }
  if (command == "--version") {
    options->command = Command::VERSION;
    return true;
  }
  if (command == "list") {
    options->command = Command::LIST;
  } else if (command == "check") {
    options->command = Command::CHECK;
  } else if (command == "convert") {
    options->command = Command::CONVERT;
  } else {
    *error = "unknown command \"" + std::string(command) +
             "\" (check, convert or list; 'quillbyte --help' shows the usage)";
    return false;
  }
  Parser parser{options, error};
  bool only_paths = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is a path, standing for standard input. The test for an empty word must come
    // before arg[0] is read. Paths and options may be mixed in any order.
    if (only_paths || arg == "-" || arg.empty() || arg[0] != '-') {
      options->paths.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      // From here on each word is a path, so a file named "-r" can be given as "-- -r".
      only_paths = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const size_t equals = arg.find('=');
      // Cuts at the first equals sign only: "--exclude=a=b" gives the name "--exclude" and the
      // value "a=b". With no sign the length is npos and the name is the whole word.
      const std::string_view name = arg.substr(0, equals);
      if (IsOneOf(name, WITH_VALUE)) {
        if (equals != std::string_view::npos) {
          if (!parser.LongWithValue(name, arg.substr(equals + 1))) return false;
          continue;
        }
        if (i + 1 >= argc) {
          *error = std::string(name) + " wants a value ('quillbyte --help')";
          return false;
        }
        // Takes the next word whatever it looks like, even one starting with a hyphen, and moves i
        // past it so that it is not read again as a path or an option.
        if (!parser.LongWithValue(name, argv[++i])) return false;
        continue;
      }
      // Compares the whole word, not the part before an equals sign, so "--force=yes" is an
      // unknown option.
      if (IsOneOf(arg, FLAGS)) {
        if (!parser.Flag(arg)) return false;
        continue;
      }
      *error = "unknown option \"" + std::string(arg) + "\" ('quillbyte --help' lists them)";
      return false;
    }
    // Short options, one or more together ("-rv"); -j takes the rest of the word or the next.
    for (size_t at = 1; at < arg.size(); ++at) {
      const char letter = arg[at];
      if (letter == 'j') {
        // "-rj8" sets recursive and then reads "8" as the number; with nothing after the j, the
        // next word is the number.
        if (at + 1 < arg.size()) {
          if (!parser.Jobs(arg.substr(at + 1))) return false;
        } else if (i + 1 < argc) {
          if (!parser.Jobs(argv[++i])) return false;
        } else {
          *error = "-j wants a number of files ('quillbyte --help')";
          return false;
        }
        // The rest of the word was the number, so its digits must not be read as further letters.
        break;
      }
      // Puts the hyphen back so that each letter of a group goes through the same table and method
      // as a flag given alone: "-rv" is handled as "-r" and then "-v".
      const std::string flag = std::string("-") + letter;
      // Help is answered here because "-h" is not in FLAGS.
      if (letter == 'h') {
        options->command = Command::HELP;
        continue;
      }
      if (!IsOneOf(flag, FLAGS)) {
        *error = "unknown option \"" + flag + "\" ('quillbyte --help' lists them)";
        return false;
      }
      if (!parser.Flag(flag)) return false;
    }
  }
  // Comes before the checks below, so that "convert --help" works without a path.
  if (options->command == Command::HELP) return true;
  if (options->command == Command::LIST) {
    // Jobs refuses numbers below 1, so zero can stand for a -j that was not given.
    if (!options->paths.empty() || options->recursive || options->jobs != 0 || options->hidden ||
        options->no_ignore || options->follow_links || !options->excludes.empty()) {
      *error = "list takes no paths or options";
      return false;
    }
    return true;
  }
  if (options->paths.empty()) {
    *error = "no PATH given ('quillbyte --help' shows the usage)";
    return false;
  }
  // A convert without a target on the command line is normally accepted, since .editorconfig files
  // can supply one for each file. It is refused only when --no-editorconfig rules that out too.
  // "--bom keep" does not count as a target.
  if (options->command == Command::CONVERT && !options->wanted.eol && !options->wanted.to &&
      options->bom == Bom::KEEP && !options->editorconfig && options->no_editorconfig) {
    *error = "nothing to convert to: give --eol, --to or both ('quillbyte --help')";
    return false;
  }
  return true;
}
