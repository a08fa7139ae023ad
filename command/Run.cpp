#include "command/Run.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/Names.h"
#include "command/Plan.h"
#include "command/Pool.h"
#include "command/Records.h"
#include "command/Target.h"
#include "command/Walk.h"
#include "core/codigos.h"
#include "core/fichero.h"
#include "core/judgement.h"
#include "core/pipeline.h"
#include "core/preview.h"
#include "core/selection.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Posix.h"
#include "platform/storage/Replacement.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a run goes before the progress line appears, and how often it is redrawn.
constexpr auto PROGRESS_DELAY = std::chrono::seconds(1);
constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(200);

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The unit changes at 1 MiB and at 1 GiB: 512 gives "0.5 KiB", 1048576 gives "1.0 MiB". Even the
// largest int64_t fits the buffer.
std::string Bytes(int64_t n) {
  char text[32];
  if (n < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(n) / 1024);
  } else if (n < int64_t{1024} * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(n) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(n) / (1024 * 1024 * 1024));
  }
  return text;
}

const char* LineLabel(int32_t style) {
  const int row = LineStyleIndex(style);
  return row >= 0 ? TiposLineasStr[row] : "?";
}

const char* PageLabel(int32_t code_page) {
  if (static_cast<CodePageId>(code_page) == CODEPAGE_DESCONOCIDO) return "ASCII";
  const int row = CodePageRow(static_cast<CodePageId>(code_page));
  return row >= 0 ? JuegosCaracteresStr[row] : "?";
}

// Why a path cannot be judged or converted as a file, or "" when it is a regular file that
// opens for reading. Checked before the file is opened for judging, so that a FIFO is never
// opened (which would wait for a writer).
std::string NotAFile(const std::string& path) {
  struct stat st;
  const status_t status = posix::Fstatat(AT_FDCWD, path.c_str(), &st, 0);
  if (status != B_OK) {
    struct stat link;
    // Following the link failed with ENOENT, yet the name itself exists when not followed: the
    // link is there and its target is not.
    if (status == -ENOENT &&
        posix::Fstatat(AT_FDCWD, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) == B_OK) {
      return "is a link to nothing";
    }
    return std::string("cannot be opened: ") + std::strerror(-status);
  }
  if (S_ISDIR(st.st_mode)) return "is a folder (-r walks folders)";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // O_NONBLOCK keeps the open from waiting even if the path has become a FIFO since the check
  // above. The descriptor only proves that the file opens for reading.
  const int fd = posix::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(-fd);
  posix::Close(fd);
  return std::string();
}

// How the files of one run are judged: among the pages of --candidates, otherwise equal pages
// ordered by the desktop's language, and a file too thin to tell its page alone preset the page
// that the other files of its folder were confidently judged in (those files judged from their
// windows once per folder, at the first such file in it).
class Judging {
 public:
  Judging(const Options& options, const std::vector<FoundFile>& files)
      : settings_(DesktopChoiceSettings()) {
    settings_.allowed = options.candidates;
    for (const FoundFile& file : files) folders_[FolderOf(file.path)].push_back(file.path);
  }

  // The judgement of a file that the dialog presets its menus from, verified over the whole
  // file: what the command says and does holds for all of it. False when it cannot be read.
  bool Judge(const std::string& path, FileJudgement* judgement, JudgedWindow* window = nullptr) {
    const BEntry entry(path.c_str(), false);
    if (!JudgeWholeFile(entry, judgement, window, settings_)) return false;
    if (judgement->thin_evidence) JudgeTogether(FolderRow(path), judgement);
    return true;
  }

 private:
  static std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  }

  int FolderRow(const std::string& path) {
    const std::string folder = FolderOf(path);
    {
      std::lock_guard lock(mutex_);
      const auto known = rows_.find(folder);
      if (known != rows_.end()) return known->second;
    }
    // Judged outside the lock, so that other folders' files go on; two threads may both judge
    // the same folder, and then agree.
    std::vector<BEntry> others;
    const auto found = folders_.find(folder);
    if (found != folders_.end()) {
      others.reserve(found->second.size());
      for (const std::string& other : found->second)
        if (other != path) others.emplace_back(other.c_str(), false);
    }
    std::vector<const BEntry*> entries;
    for (const BEntry& entry : others) entries.push_back(&entry);
    SelectionPages pages;
    AddJudgedFiles(entries, settings_, &pages);
    std::lock_guard lock(mutex_);
    return rows_.emplace(folder, pages.Row()).first->second;
  }

  ChoiceSettings settings_;
  // Filled before the run, read only during it.
  std::unordered_map<std::string, std::vector<std::string>> folders_;
  std::mutex mutex_;
  std::unordered_map<std::string, int> rows_;
};

// The lost characters of a conversion as the window shows them ("€ (line 7), “ ” ×12"), or ""
// when it shows none of them (they lie beyond it).
std::string LostNames(const JudgedWindow& window, const FileJudgement& judgement,
                      CodePageId source, CodePageId target) {
  const int source_row = CodePageRow(source);
  const int target_row = CodePageRow(target);
  if (source_row < 0 || target_row < 0) return std::string();
  const FilePreview preview =
      MakePreview(window, judgement, CleanReadings(), source_row, target_row);
  return NameLostCharacters(preview.lost, " (line %lld)", LOST_NAMES_SIZE);
}

// The first lines beyond ASCII of a judged file as the page it was judged to be in reads them,
// each as "  NUMBER: TEXT"; "  preview: unknown code page" when no page was judged; nothing for
// a file of ASCII alone or a binary one.
std::string PreviewLines(const JudgedWindow& window, const FileJudgement& judgement) {
  if (judgement.binary || window.bytes.empty()) return std::string();
  if (judgement.code_page_class == CODEPAGE_DESCONOCIDO && judgement.code_page_row < 0)
    return std::string();
  if (judgement.code_page_row < 0) return "  preview: unknown code page\n";
  const FilePreview preview =
      MakePreview(window, judgement, CleanReadings(), judgement.code_page_row, -1);
  std::string text;
  for (const PreviewLine& line : preview.lines)
    text += "  " + std::to_string(line.number) + ": " + line.text + "\n";
  return text;
}

// The lines for each file, printed in the order the files were found, whatever order they are
// done in; and the progress line on a terminal, which every printed line first wipes.
class Output {
 public:
  Output(size_t count, int64_t total_bytes, bool progress)
      : lines_(count), done_(count, false), total_bytes_(total_bytes), progress_(progress) {}

  struct Lines {
    std::string out;  // for standard output
    std::string err;  // for standard error
  };

  // Prints at once (a problem found before the files are worked on).
  void Now(const std::string& err) {
    std::lock_guard lock(mutex_);
    WipeProgress();
    std::fputs(err.c_str(), stderr);
  }

  void Done(size_t item, Lines lines, int64_t bytes) {
    std::lock_guard lock(mutex_);
    lines_[item] = std::move(lines);
    done_[item] = true;
    ++files_done_;
    bytes_done_ += bytes;
    while (next_ < lines_.size() && done_[next_]) {
      Lines& ready = lines_[next_++];
      if (ready.out.empty() && ready.err.empty()) continue;
      WipeProgress();
      std::fwrite(ready.out.data(), 1, ready.out.size(), stdout);
      std::fflush(stdout);
      std::fputs(ready.err.c_str(), stderr);
      ready = Lines();
    }
  }

  // Bytes of files still in flight, as their conversions report them.
  void Read(int64_t bytes) {
    std::lock_guard lock(mutex_);
    bytes_done_ += bytes;
  }

  // Draws the progress line on a thread of its own, every PROGRESS_PERIOD once the run has
  // lasted PROGRESS_DELAY, until StopProgress. Without that thread (the system gave none) the run
  // goes on without the line.
  void StartProgress() {
    if (!progress_) return;
    // The thread is handed `this`, so the Output must stay in place until StopProgress has joined
    // it; destruction does not join. drawing_ remembers whether there is a thread to join.
    drawing_ = pthread_create(&drawer_, nullptr, &Output::Draw, this) == 0;
  }

  void StopProgress() {
    if (!drawing_) return;
    {
      // Set under the mutex, the flag cannot slip in between the drawer's test of stopping_ and
      // its wait, where the wake-up would be lost. The lock is released before the join, as the
      // drawer needs it to finish.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    pthread_join(drawer_, nullptr);
    drawing_ = false;
  }

 private:
  static void* Draw(void* self) {
    static_cast<Output*>(self)->DrawUntilStopped();
    return nullptr;
  }

  void DrawUntilStopped() {
    const Clock::time_point start = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // Waiting releases mutex_, so workers can report between redraws. A wake-up before the
      // period is over, without stopping_, only means an earlier redraw.
      wake_.wait_for(lock, PROGRESS_PERIOD);
      if (stopping_ || Clock::now() - start < PROGRESS_DELAY) continue;
      const std::string line = "quillbyte: " + std::to_string(files_done_) + " of " +
                               std::to_string(lines_.size()) + " files, " + Bytes(bytes_done_) +
                               " of " + Bytes(total_bytes_);
      // The return to the first column and the erase to the end of the line let a shorter text
      // replace a longer one. Without a newline the cursor stays there for WipeProgress.
      std::fprintf(stderr, "\r\033[K%s", line.c_str());
      std::fflush(stderr);
      shown_ = true;
    }
    WipeProgress();
  }

  // The caller must hold mutex_, which guards shown_ and keeps the drawer from writing between the
  // wipe and the line that follows it.
  void WipeProgress() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  // Guards the line slots, the counters, shown_ and stopping_, and is held while printing so that
  // lines do not mix. drawer_ and drawing_ are outside it: they belong to the thread that starts
  // and stops the progress line.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Lines> lines_;
  std::vector<bool> done_;
  size_t next_ = 0;
  size_t files_done_ = 0;
  int64_t bytes_done_ = 0;
  const int64_t total_bytes_;
  const bool progress_;
  bool shown_ = false;
  bool stopping_ = false;
  pthread_t drawer_{};
  bool drawing_ = false;
};

WalkRules RulesOf(const Options& options) {
  WalkRules rules;
  rules.recursive = options.recursive;
  rules.hidden = options.hidden;
  rules.no_ignore = options.no_ignore;
  rules.follow_links = options.follow_links;
  rules.excludes = options.excludes;
  return rules;
}

int Processors() {
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  return processors > 0 ? static_cast<int>(processors) : 1;
}

// The descriptors that a file being converted holds at most (the file, its folder, the new file,
// the folder again for its flush, and two to spare), and those held beside all files' (the kept
// folders, up to 512, the standard streams and a few more).
constexpr long DESCRIPTORS_PER_FILE = 6;
constexpr long DESCRIPTORS_BESIDE = 600;

// How many descriptors the process may have open: its soft limit, first raised to the hard one
// (up to 65,536), since a conversion holds several for each of many files at once.
long DescriptorLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 65536));
}

// Files at once: -j, or the processors; for a conversion sixteen times as many (at most 256, and
// no more than the descriptors allow), since each file mostly waits for its flushes to reach the
// disk, and the files converted at once in one folder share the folder's flush.
int Jobs(const Options& options) {
  if (options.jobs > 0) return options.jobs;
  const int cores = Processors();
  if (options.command != Command::CONVERT || options.dry_run) return cores;
  const long room = (DescriptorLimit() - DESCRIPTORS_BESIDE) / DESCRIPTORS_PER_FILE;
  return static_cast<int>(std::max<long>(1, std::min<long>({16L * cores, 256, room})));
}

// Makes room at once for the descriptors that `jobs` files at once hold. The table of a process's
// descriptors grows by doubling as they are opened, and every growth while the process has
// threads waits for all processors to pass a quiescent point (milliseconds on a busy machine),
// with every other open and close of the process held meanwhile; grown once before any thread is
// started, it never waits.
void MakeRoomForDescriptors(int jobs) {
  const long wanted = std::min<long>(DescriptorLimit(), jobs * DESCRIPTORS_PER_FILE +
                                                            DESCRIPTORS_BESIDE);
  const int any = ::open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  const int last = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(wanted) - 1);
  if (last >= 0) ::close(last);
  ::close(any);
}

// Of the many files a conversion works on at once by default, those of a megabyte or more are at
// most four times the processors (at most 128): the many are for small files, which mostly wait
// for their flushes; big ones would each hold buffers of their own and contend for the disk.
constexpr int64_t BIG_FILE = 1024 * 1024;

class BigFileTurns {
 public:
  explicit BigFileTurns(int count) : free_(count) {}

  // Held by the converting thread while it works on a big file.
  class Turn {
   public:
    Turn(BigFileTurns* turns, bool needed) : turns_(needed ? turns : nullptr) {
      if (turns_ == nullptr) return;
      std::unique_lock lock(turns_->mutex_);
      turns_->given_back_.wait(lock, [this] { return turns_->free_ > 0; });
      --turns_->free_;
    }
    ~Turn() {
      if (turns_ == nullptr) return;
      {
        std::lock_guard lock(turns_->mutex_);
        ++turns_->free_;
      }
      turns_->given_back_.notify_one();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    BigFileTurns* turns_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable given_back_;
  int free_;
};

int64_t TotalBytes(const std::vector<FoundFile>& files) {
  int64_t total = 0;
  for (const FoundFile& file : files) total += file.size;
  return total;
}

// The first bytes of a judged window, where a mark would be.
std::string WindowStart(const JudgedWindow& window) {
  return std::string(window.bytes.data(), std::min<size_t>(window.bytes.size(), 4));
}

// A text the command line says is UTF-16 without a mark (--from utf-16le|utf-16be), judged
// again on its units in that order: its bytes alone make it binary.
void ReadUnmarkedUtf16(const Target& target, const JudgedWindow& window,
                       FileJudgement* judgement) {
  constexpr int UNICODE_ROW = CodePageRow(UNICODE_CODE_PAGE);
  if (target.from_order == Utf16Order::ANY || target.wanted.from != UNICODE_ROW ||
      judgement->utf16_mark || judgement->utf32_mark) {
    return;
  }
  *judgement = JudgeUnmarkedUtf16(window.bytes, judgement->window_size, target.from_order);
}

// --- check ----------------------------------------------------------------------------------

std::string LineBreaks(const FileJudgement& judgement) {
  // The same test by which PlanFor picks Step::BINARY: a UTF-16 mark overrides the binary flag, so
  // a marked file still has its line breaks reported.
  if (judgement.binary && !judgement.utf16_mark) return "none";
  switch (judgement.LineBreakKinds()) {
    case 0:
      return "none";
    case 1:
      return judgement.lf_breaks > 0 ? "LF" : judgement.crlf_breaks > 0 ? "CRLF" : "CR";
    default:
      break;
  }
  // Kinds that do not occur are left out: 3 LF, 0 CRLF and 2 CR give "mixed LF=3,CR=2". The
  // separator is empty until one kind has been written.
  std::string mixed = "mixed ";
  const char* separator = "";
  const std::pair<const char*, int64_t> kinds[] = {
      {"LF", judgement.lf_breaks}, {"CRLF", judgement.crlf_breaks}, {"CR", judgement.cr_breaks}};
  for (const auto& [name, count] : kinds) {
    if (count == 0) continue;
    mixed += separator + std::string(name) + "=" + std::to_string(count);
    separator = ",";
  }
  return mixed;
}

std::string CodePage(const FileJudgement& judgement) {
  if (judgement.binary && !judgement.utf16_mark) return "unknown";
  if (judgement.code_page_row >= 0) return JuegosCaracteresStr[judgement.code_page_row];
  return IsAscii(judgement) ? "ASCII" : "unknown";
}

const char* Kind(const FileJudgement& judgement) {
  if (judgement.utf16_mark) return "utf16";
  if (judgement.utf32_mark) return "utf32";
  return judgement.binary ? "binary" : "text";
}

// --- convert --------------------------------------------------------------------------------

// Decides on losses as the command line says (held back unless --force), keeps what they were
// for the message, and passes the bytes read on to the progress line. Other names of the file
// that are in the run themselves lose nothing: they are given the converted file after it.
class Decision : public ConversionObserver {
 public:
  Decision(bool force, bool trash, Output* output, int64_t other_names_in_run)
      : force_(force), trash_(trash), output_(output), other_names_in_run_(other_names_in_run) {}

  void Progress(int64_t done, int64_t /*total*/) override {
    if (done <= reported_) return;
    output_->Read(done - reported_);
    reported_ = done;
  }
  LossChoice DecideOnLosses(const ConversionLosses& losses) override {
    losses_ = losses;
    losses_.other_names = std::max<int64_t>(0, losses.other_names - other_names_in_run_);
    if (!losses_.Any()) return LossChoice::REPLACE;
    return force_ ? LossChoice::REPLACE : LossChoice::KEEP;
  }
  FileReplacement::OldText WhereTheOldTextGoes() override {
    return trash_ ? FileReplacement::TRASHED : FileReplacement::REMOVED;
  }
  void OldTextTrashed(status_t status) override { trash_status_ = status; }

  const ConversionLosses& Losses() const { return losses_; }
  int64_t Reported() const { return reported_; }
  // The system's reason why the old text could not go into the Trash, B_OK where it went (or
  // was not to go).
  status_t TrashStatus() const { return trash_status_; }

 private:
  const bool force_;
  const bool trash_;
  Output* output_;
  const int64_t other_names_in_run_;
  status_t trash_status_ = B_OK;
  ConversionLosses losses_;
  int64_t reported_ = 0;
};

// What a conversion would lose, in plain words, one phrase per kind, joined by "; ".
std::string LossWords(const ConversionLosses& losses, const Plan& plan,
                      const std::string& lost_names = std::string()) {
  std::vector<std::string> phrases;
  if (losses.invalid != 0) {
    phrases.push_back(Plural(losses.invalid, "byte", "bytes") + " not valid " +
                      PageLabel(plan.source_code_page) + ", the first on line " +
                      std::to_string(losses.first_invalid_line));
  }
  if (losses.unmapped != 0) {
    phrases.push_back(Plural(losses.unmapped, "character", "characters") +
                      " with no equivalent in " + PageLabel(plan.target_code_page) +
                      (lost_names.empty() ? "" : " (" + lost_names + ")") +
                      ", the first on line " + std::to_string(losses.first_unmapped_line));
  }
  if (losses.already_utf8) {
    // A UTF-8 text read as a single-byte page mostly shows C1 controls too: the one cause is
    // named.
    phrases.push_back(std::string("it is already valid UTF-8, so reading it as ") +
                      PageLabel(plan.source_code_page) + " would encode it twice");
  } else if (losses.c1_controls != 0) {
    phrases.push_back(Plural(losses.c1_controls, "byte", "bytes") +
                      " would become control characters, the first on line " +
                      std::to_string(losses.first_c1_line) + ", so its code page is probably not " +
                      PageLabel(plan.source_code_page));
  }
  if (losses.nul_bytes != 0) {
    phrases.push_back(Plural(losses.nul_bytes, "NUL byte", "NUL bytes") + ", as in a binary file");
  }
  if (losses.other_names != 0) {
    phrases.push_back(losses.other_names == 1
                          ? "1 other name (a hard link), which would keep the old text"
                          : std::to_string(losses.other_names) +
                                " other names (hard links), which would keep the old text");
  }
  std::string words;
  for (const std::string& phrase : phrases) words += (words.empty() ? "" : "; ") + phrase;
  return words;
}

// "CRLF to LF, Windows 1252 to UTF-8": what a conversion changes.
// The source is named as check names it: its line breaks as judged ("mixed LF=3,CRLF=5"), unless
// --from-eol says what they are, and its code page ("ASCII" for a text taken for ASCII).
std::string Change(const Plan& plan, const FileJudgement& judgement, const Wanted& wanted,
                   const TextMarks& marks = TextMarks()) {
  std::string change;
  if (plan.source_lines != plan.target_lines) {
    change = (wanted.from_eol ? std::string(LineLabel(plan.source_lines)) : LineBreaks(judgement)) +
             " to " + LineLabel(plan.target_lines);
  }
  // An ASCII text keeps its bytes in every page but "UNICODE".
  const bool page_changes =
      static_cast<CodePageId>(plan.source_code_page) == CODEPAGE_DESCONOCIDO
          ? static_cast<CodePageId>(plan.target_code_page) == UNICODE_CODE_PAGE
          : plan.source_code_page != plan.target_code_page;
  if (page_changes) {
    if (!change.empty()) change += ", ";
    change += std::string(PageLabel(plan.source_code_page)) + " to " +
              PageLabel(plan.target_code_page);
  }
  const char* mark = marks.utf8 == TextMarks::Utf8::ADD      ? "UTF-8 mark added"
                     : marks.utf8 == TextMarks::Utf8::REMOVE ? "UTF-8 mark removed"
                     : marks.order == TextMarks::Order::BIG  ? "big-endian"
                     : marks.order == TextMarks::Order::LITTLE ? "little-endian"
                                                               : nullptr;
  if (mark != nullptr) change += (change.empty() ? "" : ", ") + std::string(mark);
  return change;
}

// Why a conversion failed, in a few plain words, from the step that failed and its error.
std::string Why(const ConversionFailure& failure) {
  switch (ReasonOf(failure)) {
    case FailureReason::PERMISSION_DENIED:
      return "permission denied";
    case FailureReason::READ_ONLY_FILE:
      return "the file is read-only for you";
    case FailureReason::FOLDER_NOT_WRITABLE:
      return "you may not write its folder";
    case FailureReason::OWNER_NOT_KEPT:
      return "its owner or group could not be kept";
    case FailureReason::NAME_REFUSED:
      return "the file system refused the new file's name";
    case FailureReason::READ_ONLY_FILE_SYSTEM:
      return "the file system is read-only";
    case FailureReason::IMMUTABLE:
      return "it is marked immutable or append-only";
    case FailureReason::NO_ROOM:
      return "there is no room left on the disk";
    case FailureReason::CHANGED_MEANWHILE:
      return "another program changed it meanwhile";
    case FailureReason::OPEN_FOR_WRITING:
      return "another program has it open for writing";
    case FailureReason::PLANTED_LINK:
      return "a symbolic link on its way belongs to another user";
    case FailureReason::NOT_FOUND:
      return "it does not exist";
    case FailureReason::NOT_A_FILE:
      return "it is not a regular file";
    case FailureReason::DISK_ERROR:
      return "the disk reported an error";
    case FailureReason::NONE:
    case FailureReason::NO_TRASH:
    case FailureReason::UNKNOWN:
      break;
  }
  const char* step = "the settings were refused";
  switch (failure.step) {
    case FileReplacement::OPENING:
      step = "opening it failed";
      break;
    case FileReplacement::CHECKING:
      step = "checking it failed";
      break;
    case FileReplacement::CREATING:
      step = "making the new file failed";
      break;
    case FileReplacement::WRITING:
      step = "writing the new text failed";
      break;
    case FileReplacement::COMMITTING:
      step = "putting the new file in its place failed";
      break;
    case FileReplacement::CONFIRMING:
      step = "flushing its folder failed";
      break;
    case FileReplacement::NO_FAILURE:
      break;
  }
  if (failure.status == B_ERROR || failure.status >= 0) return step;
  return std::string(step) + " (" + std::strerror(-failure.status) + ")";
}

std::string Failure(ConversionResult result, const ConversionFailure& failure) {
  const char* what = "could not be rewritten";
  if (result == CONVERSION_ERROR_ORIGEN) what = "cannot be opened";
  if (result == CONVERSION_ERROR_TEMPORAL)
    what = "no new file could be made for it, neither in /tmp nor beside it";
  return std::string(what) + ": " + Why(failure) + "; left as it was";
}

struct Tally {
  std::atomic<int64_t> converted{0};
  std::atomic<int64_t> already_right{0};
  std::atomic<int64_t> binary{0};
  std::atomic<int64_t> held_back{0};
  std::atomic<int64_t> failed{0};
  std::atomic<int64_t> without_target{0};
};

// The JSON record of one file of convert: its path as given, the judgement of it (when it was
// judged), what became of it and in words why.
std::string ConvertRecord(const std::string& path, const FileJudgement* judgement,
                          const char* outcome, const std::string& words) {
  JsonObject record;
  record.Text("path", path);
  if (judgement != nullptr) {
    record
        .Raw("line_breaks", JsonObject()
                                .Number("lf", judgement->lf_breaks)
                                .Number("crlf", judgement->crlf_breaks)
                                .Number("cr", judgement->cr_breaks)
                                .Close())
        .Text("code_page", CodePage(*judgement))
        .Text("kind", Kind(*judgement));
  }
  return record.Text("outcome", outcome).Text("reason", words).Close();
}

// Judges and converts the file at `path` to `target`. `other_names_in_run` of its other names
// (hard links) are given the converted file afterwards, and so keep no old text; *converted (may
// be null) says whether it was converted (or, in a dry run, would be).
Output::Lines ConvertOne(const Options& options, const Target& target, Judging* judging,
                         const std::string& path, Output* output, Tally* tally,
                         int64_t* reported, int64_t other_names_in_run = 0,
                         bool* converted = nullptr) {
  Output::Lines lines;
  if (converted != nullptr) *converted = false;
  const bool verbose = options.verbosity == Verbosity::VERBOSE;
  const bool quiet = options.verbosity == Verbosity::QUIET;
  const FileJudgement* judged = nullptr;
  // A record on standard output: printed when `print` says (a JSON record always).
  auto tell = [&](bool print, const char* outcome, const std::string& words) {
    if (options.records == Records::JSON) {
      lines.out = ConvertRecord(path, judged, outcome, words) + "\n";
    } else if (print) {
      const bool nul = options.records == Records::NUL;
      lines.out = (nul ? path : ShellQuoted(path)) + ": " + words + (nul ? '\0' : '\n');
    }
  };
  auto problem = [&](std::atomic<int64_t>* count, const std::string& what) {
    ++*count;
    lines.err = "quillbyte: " + ShellQuoted(path) + ": " + what + "\n";
    if (options.records == Records::JSON)
      tell(true, count == &tally->held_back ? "held back" : "failed", what);
  };
  const std::string not_a_file = NotAFile(path);
  if (!not_a_file.empty()) {
    problem(&tally->failed, not_a_file);
    return lines;
  }
  FileJudgement judgement;
  JudgedWindow window;
  if (!judging->Judge(path, &judgement, &window)) {
    problem(&tally->failed, "cannot be read");
    return lines;
  }
  ReadUnmarkedUtf16(target, window, &judgement);
  judged = &judgement;
  if (!target.Any()) {
    ++tally->without_target;
    tell(verbose, "no target", "left alone: no target (--eol, --to or an .editorconfig sets one)");
    return lines;
  }
  Plan plan = PlanFor(judgement, target.wanted);
  const TextMarks marks = MarksFor(judgement, WindowStart(window), target);
  if (plan.step == Step::ALREADY_RIGHT && !marks.Default() && judgement.window_size > 0)
    plan.step = Step::CONVERT;
  switch (plan.step) {
    case Step::BINARY:
      ++tally->binary;
      tell(verbose, "binary", "passed over, binary (NUL bytes)");
      return lines;
    case Step::ALREADY_RIGHT:
      ++tally->already_right;
      tell(verbose, "already right", "already right");
      return lines;
    case Step::UNKNOWN_CODE_PAGE:
      problem(&tally->held_back,
              "held back: its code page cannot be told (--from names it)");
      return lines;
    case Step::UTF32:
      problem(&tally->held_back,
              "held back: it looks like UTF-32 text, which no code page of quillbyte reads");
      return lines;
    case Step::CONVERT:
      break;
  }
  Decision decision(options.force, options.trash, output, other_names_in_run);
  BEntry entry(path.c_str(), false);
  struct stat before {};
  const bool dated = options.keep_date && ::stat(path.c_str(), &before) == 0;
  ConversionFailure failure;
  // A dry run converts into nothing: the same reading, conversion and decision, no byte written.
  const ConversionResult result =
      options.dry_run
          ? TryConversion(entry, plan.source_lines, plan.target_lines, plan.source_code_page,
                          plan.target_code_page, marks, &decision, &failure)
          : ConvierteFichero(entry, plan.source_lines, plan.target_lines, plan.source_code_page,
                             plan.target_code_page, marks, &decision, &failure);
  *reported = decision.Reported();
  if (converted != nullptr)
    *converted = result == CONVERSION_CORRECTA || result == CONVERSION_UNCONFIRMED;
  if (dated && !options.dry_run &&
      (result == CONVERSION_CORRECTA || result == CONVERSION_UNCONFIRMED)) {
    // The new file takes the old one's modification time; its access time stays as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      lines.err += "quillbyte: " + ShellQuoted(path) +
                   ": converted, but its old modification time could not be given back (" +
                   std::strerror(errno) + ")\n";
    }
  }
  const std::string change = Change(plan, judgement, target.wanted, marks);
  switch (result) {
    case CONVERSION_CORRECTA: {
      ++tally->converted;
      std::string words = (options.dry_run ? "would convert (" : "converted (") + change + ")";
      if (decision.Losses().Any()) {
        words += ", with --force: " +
                 LossWords(decision.Losses(), plan,
                           LostNames(window, judgement, plan.source_code_page,
                                     plan.target_code_page));
      }
      if (options.dry_run) {
        tell(!quiet, "would convert", words);
        return lines;
      }
      if (options.trash) words += ", the old text in the Trash";
      tell(verbose, "converted", words);
      return lines;
    }
    case CONVERSION_UNCONFIRMED:
      // The new text is in place: a converted file, which the user hears of whatever the
      // verbosity, since converting it again would treat the new text as the old.
      ++tally->converted;
      lines.err += "quillbyte: " + ShellQuoted(path) +
                  ": converted, but the system could not confirm that the change reached the "
                  "disk; do not convert it again as if it held the old text\n";
      tell(verbose, "converted, unconfirmed", "converted (" + change + ")");
      return lines;
    case CONVERSION_KEPT:
      problem(&tally->held_back,
              "held back, left as it was: " +
                  LossWords(decision.Losses(), plan,
                            LostNames(window, judgement, plan.source_code_page,
                                      plan.target_code_page)) +
                  " (--force converts it all the same)");
      return lines;
    default:
      if (decision.TrashStatus() != B_OK) {
        problem(&tally->held_back,
                std::string("held back, left as it was: no Trash on its file system can take its "
                            "old text (") +
                    std::strerror(-decision.TrashStatus()) + ")");
        return lines;
      }
      problem(&tally->failed, Failure(result, failure));
      return lines;
  }
}

// How the files found are converted: a file found twice under one name (through links to it or
// to its folders) once; the names of one file (hard links) one after another by the first of
// them, never at once, since two conversions of one file at once would each read the text the
// other replaces.
struct Names {
  // For each file, the first of the files that is the same file under the same name.
  std::vector<size_t> first_path;
  // For the first name of a file, the other names of it found in the run; empty for the rest.
  std::vector<std::vector<size_t>> others;
  // Whether a name is another name of a file whose first name converts it.
  std::vector<bool> follows;
};

Names NamesOf(const std::vector<FoundFile>& files) {
  Names names;
  names.first_path.resize(files.size());
  names.others.resize(files.size());
  names.follows.resize(files.size(), false);
  std::unordered_map<std::string, size_t> seen_names;
  std::map<std::pair<dev_t, ino_t>, size_t> seen_files;
  for (size_t item = 0; item < files.size(); ++item) {
    const FoundFile& file = files[item];
    const std::string name = file.folder_inode == 0
                                 ? "?" + file.path
                                 : std::to_string(file.folder_device) + ":" +
                                       std::to_string(file.folder_inode) + "/" + file.leaf;
    names.first_path[item] = seen_names.try_emplace(name, item).first->second;
    if (names.first_path[item] != item || file.inode == 0) continue;
    const size_t first = seen_files.try_emplace({file.device, file.inode}, item).first->second;
    if (first == item) continue;
    names.others[first].push_back(item);
    names.follows[item] = true;
  }
  return names;
}


// Each file's target, where the run has one: from the command line, filled in from the
// EditorConfig files where they are consulted.
struct Targets {
  // Whether files are checked against a target (check then lists only those that differ); when
  // the EditorConfig files are consulted only by default, only where they speak of some file.
  bool checked = false;
  std::vector<Target> each;
  // Files whose EditorConfig files could not be read: named once, and left alone.
  std::vector<bool> unreadable;
};

Targets TargetsOf(const Options& options, const std::vector<FoundFile>& files, Output* output,
                  std::atomic<bool>* any_failed) {
  Targets targets;
  targets.each.resize(files.size());
  targets.unreadable.resize(files.size(), false);
  const bool consulted = ConsultsEditorConfig(options);
  targets.checked = CommandLineTarget(options) || options.editorconfig;
  for (size_t item = 0; item < files.size(); ++item) {
    EditorTarget editor;
    std::string error;
    if (consulted && !EditorTargetOf(files[item].path, &editor, &error)) {
      targets.unreadable[item] = true;
      *any_failed = true;
      output->Now("quillbyte: " + ShellQuoted(files[item].path) + ": " + error +
                  "; left as it was\n");
    }
    if (editor.Any()) targets.checked = true;
    targets.each[item] = TargetOf(options, editor);
  }
  return targets;
}

}  // namespace

int RunList() {
  std::printf("Code pages (--from, --to), with the other names each may be given by:\n");
  for (int row = 0; row < CODE_PAGE_COUNT; ++row) {
    std::string names;
    for (std::string_view alias : CodePageAliases(row))
      names += (names.empty() ? "" : ", ") + std::string(alias);
    std::printf("  %-14s%s\n", JuegosCaracteresStr[row], names.c_str());
  }
  std::printf("Line breaks (--eol, --from-eol): lf, crlf, cr\n");
  std::printf(
      "Any name may be given in any case, with or without spaces, hyphens and underscores.\n");
  return EXIT_ALL_RIGHT;
}

int RunCheck(const Options& options) {
  const WalkResult walk = Walk(options.paths, RulesOf(options));
  Judging judging(options, walk.files);
  Output output(walk.files.size(), TotalBytes(walk.files), ::isatty(STDERR_FILENO) == 1);
  for (const WalkProblem& problem : walk.problems)
    output.Now("quillbyte: " + ShellQuoted(problem.path) + ": " + problem.reason + "\n");
  std::atomic<bool> any_failed{!walk.problems.empty()};
  std::atomic<bool> any_differs{false};
  const Targets targets = TargetsOf(options, walk.files, &output, &any_failed);
  output.StartProgress();
  RunPool(walk.files.size(), Jobs(options), [&](size_t item) {
    const FoundFile& file = walk.files[item];
    Output::Lines lines;
    if (targets.unreadable[item]) {
      output.Done(item, std::move(lines), file.size);
      return;
    }
    std::string not_a_file = NotAFile(file.path);
    FileJudgement judgement;
    JudgedWindow window;
    if (not_a_file.empty()) {
      if (!judging.Judge(file.path, &judgement, &window)) not_a_file = "cannot be read";
    }
    if (!not_a_file.empty()) {
      any_failed = true;
      lines.err = "quillbyte: " + ShellQuoted(file.path) + ": " + not_a_file + "\n";
      output.Done(item, std::move(lines), file.size);
      return;
    }
    ReadUnmarkedUtf16(targets.each[item], window, &judgement);
    const std::string line_breaks = LineBreaks(judgement);
    const std::string code_page = CodePage(judgement);
    std::vector<std::string> differences;
    if (targets.checked) {
      const Target& target = targets.each[item];
      if (target.Any()) {
        differences = Differences(judgement, WindowStart(window), target, line_breaks, code_page);
      }
      if (differences.empty()) {
        output.Done(item, std::move(lines), file.size);
        return;
      }
      any_differs = true;
    }
    if (options.verbosity == Verbosity::QUIET) {
      output.Done(item, std::move(lines), file.size);
      return;
    }
    if (options.records == Records::JSON) {
      JsonObject record;
      record.Text("path", file.path)
          .Raw("line_breaks", JsonObject()
                                  .Number("lf", judgement.lf_breaks)
                                  .Number("crlf", judgement.crlf_breaks)
                                  .Number("cr", judgement.cr_breaks)
                                  .Close())
          .Text("code_page", code_page)
          .Text("kind", Kind(judgement))
          .Boolean("utf8_mark", StartsWithUtf8Mark(WindowStart(window)));
      if (targets.checked) record.Raw("differs", JsonList(differences));
      lines.out = record.Close() + "\n";
    } else {
      const bool nul = options.records == Records::NUL;
      lines.out = (nul ? file.path : ShellQuoted(file.path)) + "\t";
      if (targets.checked) {
        for (size_t i = 0; i < differences.size(); ++i)
          lines.out += (i == 0 ? "" : "; ") + differences[i];
      } else {
        lines.out += line_breaks + "\t" + code_page + "\t" + Kind(judgement);
      }
      lines.out += nul ? '\0' : '\n';
      if (!nul && options.verbosity == Verbosity::VERBOSE)
        lines.out += PreviewLines(window, judgement);
    }
    output.Done(item, std::move(lines), file.size);
  });
  output.StopProgress();
  return any_failed || any_differs ? EXIT_SOME_NOT : EXIT_ALL_RIGHT;
}

int RunConvert(const Options& options) {
  MakeRoomForDescriptors(Jobs(options));
  const WalkResult walk = Walk(options.paths, RulesOf(options));
  Judging judging(options, walk.files);
  Output output(walk.files.size(), TotalBytes(walk.files), ::isatty(STDERR_FILENO) == 1);
  Tally tally;
  for (const WalkProblem& problem : walk.problems) {
    ++tally.failed;
    output.Now("quillbyte: " + ShellQuoted(problem.path) + ": " + problem.reason + "\n");
  }
  std::atomic<bool> editorconfig_failed{false};
  const Targets targets = TargetsOf(options, walk.files, &output, &editorconfig_failed);
  // With --editorconfig given, a file no rule speaks of is simply left alone (a commit hook
  // hands over whatever files a commit holds).
  if (!targets.checked && !walk.files.empty() && !options.editorconfig) {
    std::fprintf(stderr, "quillbyte: nothing to convert to: give --eol, --to or both, or write "
                         "an .editorconfig ('quillbyte --help')\n");
    return EXIT_USAGE;
  }
  const Names names = NamesOf(walk.files);
  // A line (or record) of standard output about a name that is not converted on its own.
  auto name_line = [&](const std::string& path, const char* outcome, const std::string& words) {
    if (options.records == Records::JSON)
      return ConvertRecord(path, nullptr, outcome, words) + "\n";
    const bool nul = options.records == Records::NUL;
    return (nul ? path : ShellQuoted(path)) + ": " + words + (nul ? '\0' : '\n');
  };
  if (options.verbosity == Verbosity::VERBOSE) {
    FILE* left_out = options.records == Records::LINES ? stdout : stderr;
    for (const LeftOutEntry& entry : walk.left_out)
      std::fprintf(left_out, "%s\n", LeftOutLine(entry).c_str());
    std::fflush(left_out);
  }
  output.StartProgress();
  const bool verbose = options.verbosity == Verbosity::VERBOSE;
  BigFileTurns big_files(std::min(4 * Processors(), 128));
  RunPool(walk.files.size(), Jobs(options), [&](size_t item) {
    const FoundFile& file = walk.files[item];
    const BigFileTurns::Turn big_file(&big_files, options.jobs == 0 && file.size >= BIG_FILE);
    if (targets.unreadable[item]) {
      ++tally.failed;
      output.Done(item, Output::Lines(), file.size);
      return;
    }
    if (names.first_path[item] != item) {
      Output::Lines lines;
      if (verbose || options.records == Records::JSON) {
        lines.out = name_line(file.path, "the same file",
                              "the same file as " + walk.files[names.first_path[item]].path);
      }
      output.Done(item, std::move(lines), file.size);
      return;
    }
    // Done by the first name of its file.
    if (names.follows[item]) return;
    const std::vector<size_t>& others = names.others[item];
    const int64_t other_names = static_cast<int64_t>(others.size());
    if (others.empty() || other_names + 1 < file.names) {
      // A file whose names are not all in the run: each name converts on its own, one after
      // another, and the names outside keep the old text (which each conversion heeds).
      std::vector<size_t> in_turn = {item};
      in_turn.insert(in_turn.end(), others.begin(), others.end());
      for (size_t name : in_turn) {
        const FoundFile& named = walk.files[name];
        int64_t reported = 0;
        Output::Lines lines =
            ConvertOne(options, targets.each[name], &judging, named.path, &output, &tally, &reported);
        output.Done(name, std::move(lines), std::max<int64_t>(0, named.size - reported));
      }
      return;
    }
    // Every name of the file is in the run: it is converted once, and every other name is given
    // the converted file, so that nothing keeps the old text and the names stay one file.
    int64_t reported = 0;
    bool converted = false;
    Output::Lines lines =
        ConvertOne(options, targets.each[item], &judging, file.path, &output, &tally, &reported, other_names,
                   &converted);
    output.Done(item, std::move(lines), std::max<int64_t>(0, file.size - reported));
    const BEntry first(file.path.c_str(), false);
    for (size_t name : others) {
      const FoundFile& named = walk.files[name];
      Output::Lines named_lines;
      if (!converted) {
        if (verbose || options.records == Records::JSON)
          named_lines.out = name_line(named.path, "another name", "another name of " + file.path);
      } else if (options.dry_run) {
        if (options.verbosity != Verbosity::QUIET)
          named_lines.out = name_line(named.path, "would convert",
                                      "would be given the converted file of " + file.path +
                                          " (another name of it)");
      } else {
        const BEntry entry(named.path.c_str(), false);
        const status_t status = give_name_of_file(first, entry, file.device, file.inode);
        if (status == B_OK || status == B_UNCONFIRMED) {
          if (verbose || options.records == Records::JSON)
            named_lines.out = name_line(named.path, "converted",
                                        "given the converted file of " + file.path +
                                            " (another name of it)");
          if (status == B_UNCONFIRMED)
            named_lines.err = "quillbyte: " + ShellQuoted(named.path) +
                              ": given the converted file, but the system could not confirm "
                              "that the change reached the disk\n";
        } else {
          ++tally.failed;
          named_lines.err = "quillbyte: " + ShellQuoted(named.path) + ": could not be given the converted "
                            "file of " + file.path + ": " +
                            Why({status, FileReplacement::COMMITTING}) +
                            "; it keeps the old text\n";
        }
      }
      output.Done(name, std::move(named_lines), named.size);
    }
  });
  output.StopProgress();
  if (options.verbosity != Verbosity::QUIET) {
    // The summary goes to standard error where standard output carries records for a script.
    FILE* summary = options.records == Records::LINES ? stdout : stderr;
    std::fprintf(summary, "%s%lld %s, %lld already right, %lld passed over (binary), %lld held back, "
                "%lld failed%s\n",
                options.dry_run ? "dry run, nothing changed: " : "",
                static_cast<long long>(tally.converted),
                options.dry_run ? "to convert" : "converted",
                static_cast<long long>(tally.already_right), static_cast<long long>(tally.binary),
                static_cast<long long>(tally.held_back), static_cast<long long>(tally.failed),
                tally.without_target == 0
                    ? ""
                    : (", " + std::to_string(tally.without_target) + " without a target")
                          .c_str());
    const std::string left_out = LeftOutSummary(walk.left_out);
    if (!left_out.empty()) std::fprintf(summary, "%s\n", left_out.c_str());
  }
  return tally.held_back == 0 && tally.failed == 0 ? EXIT_ALL_RIGHT : EXIT_SOME_NOT;
}

namespace {

// A file of our own with no name, in $TMPDIR or /tmp, read and written through one descriptor;
// -1 when none can be made.
int NamelessFile() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = std::string(folder) + "/quillbyte-filter.XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

// Copies what `from` holds (from its start when `rewind`) to `to`; false on a read or write
// error.
bool CopyAll(int from, int to, bool rewind = true) {
  if (rewind && ::lseek(from, 0, SEEK_SET) != 0) return false;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

}  // namespace

int RunFilter(const Options& options) {
  const char* const NAME = "quillbyte: standard input: ";
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s%s; nothing written\n", NAME, what.c_str());
    return EXIT_SOME_NOT;
  };
  if (options.recursive || options.trash || options.keep_date || options.dry_run ||
      options.records != Records::LINES || options.editorconfig) {
    std::fprintf(stderr, "quillbyte: -r, -k, -n, --trash, --json, -0 and --editorconfig do not "
                         "go with - (standard input)\n");
    return EXIT_USAGE;
  }
  const Target target = TargetOf(options, EditorTarget());
  if (!target.Any()) {
    std::fprintf(stderr, "quillbyte: nothing to convert to: give --eol, --to or both "
                         "('quillbyte --help')\n");
    return EXIT_USAGE;
  }
  // The text is read whole first, so that it is judged and converted as a file is, and nothing
  // reaches standard output unless all of it converts.
  const int input = NamelessFile();
  const int output = NamelessFile();
  if (input < 0 || output < 0) return fail("no room for it in a temporary file");
  if (!CopyAll(STDIN_FILENO, input, false))
    return fail(std::string("could not be read (") + std::strerror(errno) + ")");
  const std::string path = "/proc/self/fd/" + std::to_string(input);
  Judging judging(options, std::vector<FoundFile>());
  FileJudgement judgement;
  JudgedWindow window;
  if (!judging.Judge(path, &judgement, &window)) return fail("could not be read");
  ReadUnmarkedUtf16(target, window, &judgement);
  Plan plan = PlanFor(judgement, target.wanted);
  const TextMarks marks = MarksFor(judgement, WindowStart(window), target);
  if (plan.step == Step::ALREADY_RIGHT && !marks.Default() && judgement.window_size > 0)
    plan.step = Step::CONVERT;
  switch (plan.step) {
    case Step::BINARY:
      return fail("passed over, binary (NUL bytes)");
    case Step::UNKNOWN_CODE_PAGE:
      return fail("held back: its code page cannot be told (--from names it)");
    case Step::UTF32:
      return fail("held back: it looks like UTF-32 text, which no code page of quillbyte reads");
    case Step::ALREADY_RIGHT:
      if (!CopyAll(input, STDOUT_FILENO))
        return fail(std::string("could not be written (") + std::strerror(errno) + ")");
      if (options.verbosity == Verbosity::VERBOSE) std::fprintf(stderr, "%salready right\n", NAME);
      return EXIT_ALL_RIGHT;
    case Step::CONVERT:
      break;
  }
  BFile source;
  BFile converted;
  struct stat st {};
  if (::fstat(input, &st) != 0 || ::lseek(input, 0, SEEK_SET) != 0 ||
      source.Adopt(::dup(input), B_READ_ONLY) != B_OK ||
      converted.Adopt(::dup(output), B_READ_WRITE) != B_OK) {
    return fail("could not be read");
  }
  ConversionSettings settings;
  settings.source_lines = plan.source_lines;
  settings.target_lines = plan.target_lines;
  settings.source_code_page = static_cast<CodePageId>(plan.source_code_page);
  settings.target_code_page = static_cast<CodePageId>(plan.target_code_page);
  settings.marks = marks;
  ConversionLosses losses;
  {
    if (!CanOpenConverter(settings)) return fail("its code pages cannot be converted");
    Pipeline pipeline(settings, &converted);
    ProgressReports progress(nullptr, st.st_size);
    const status_t status = pipeline.Run(&source, st.st_size, &progress);
    if (status != B_OK) return fail("could not be converted");
    losses = pipeline.Losses();
  }
  if (converted.Flush() != B_OK) return fail("no room for it in a temporary file");
  const std::string change = Change(plan, judgement, target.wanted, marks);
  if (losses.Any() && !options.force) {
    return fail("held back: " +
                LossWords(losses, plan,
                          LostNames(window, judgement, plan.source_code_page,
                                    plan.target_code_page)) +
                " (--force converts it all the same)");
  }
  if (!CopyAll(output, STDOUT_FILENO))
    return fail(std::string("could not be written (") + std::strerror(errno) + ")");
  if (options.verbosity == Verbosity::VERBOSE)
    std::fprintf(stderr, "%sconverted (%s)\n", NAME, change.c_str());
  return EXIT_ALL_RIGHT;
}
