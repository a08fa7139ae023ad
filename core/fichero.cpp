#include "core/fichero.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/pipeline.h"
#include "platform/storage/Path.h"
#include "platform/storage/Replacement.h"
#include "platform/storage/Resolve.h"

namespace {

// Everything after the file has opened: the settings are checked, and the file is replaced with
// its converted text, made by as many passes as the replacement asks for.
FileReplacement::Outcome Replace(FileReplacement* replacement, const ConversionSettings& settings,
                                 FileReplacement::OldText old_text, ConversionObserver* observer) {
  if (!settings.InTables()) return {B_BAD_VALUE, FileReplacement::NO_FAILURE};
  // Heard of before anything is made.
  if (!CanOpenConverter(settings)) return {B_ERROR, FileReplacement::NO_FAILURE};
  const int64_t total = replacement->SourceSize();
  const int64_t other_names = replacement->SourceNames() - 1;
  ProgressReports progress(observer, total);
  replacement->SetOldText(old_text);
  // The observer is asked once, even where the text is written again beside the file.
  bool asked = observer == nullptr;
  const auto make = [&](BFile& source, BFile& output) -> status_t {
    Pipeline pipeline(settings, &output);
    status_t status = pipeline.Run(&source, total, &progress);
    if (status != B_OK || asked) return status;
    ConversionLosses losses = pipeline.Losses();
    if (other_names > 0) losses.other_names = other_names;
    if (!losses.Any()) return B_OK;
    // Asked of a complete new file only: a failure to write it would be heard of first.
    status = output.Flush();
    if (status != B_OK) return status;
    asked = true;
    return observer->DecideOnLosses(losses) == LossChoice::KEEP ? B_KEEP_FILE : B_OK;
  };
  const FileReplacement::Outcome outcome = replacement->Replace(make);
  const bool replaced = outcome.status == B_OK || outcome.step == FileReplacement::CONFIRMING;
  if (old_text != FileReplacement::REMOVED && (replaced || outcome.status == B_NO_TRASH))
    observer->OldTextTrashed(replacement->TrashStatus());
  return outcome;
}

// The one place where an outcome becomes a result code.
ConversionResult ResultOf(const FileReplacement::Outcome& outcome, ConversionFailure* failure) {
  ConversionResult result = CONVERSION_ERROR_ESCRITURA;
  if (outcome.status == B_OK) {
    result = CONVERSION_CORRECTA;
  } else if (outcome.status == B_KEEP_FILE) {
    result = CONVERSION_KEPT;
  } else if (outcome.step == FileReplacement::OPENING) {
    result = CONVERSION_ERROR_ORIGEN;
  } else if (outcome.step == FileReplacement::CREATING) {
    result = CONVERSION_ERROR_TEMPORAL;
  } else if (outcome.step == FileReplacement::CONFIRMING) {
    result = CONVERSION_UNCONFIRMED;
  }
  if (failure != nullptr) {
    const bool failed = result != CONVERSION_CORRECTA && result != CONVERSION_KEPT;
    *failure = failed ? outcome : ConversionFailure();
  }
  return result;
}

// What can be told without making anything of whether this caller may replace the file: they
// own it or may write it, and may write its folder.
FileReplacement::Outcome CheckWithoutMaking(const BEntry& entry, const struct stat& st) {
  BPath path;
  if (entry.GetPath(&path) != B_OK || path.Path() == nullptr)
    return {B_ENTRY_NOT_FOUND, FileReplacement::OPENING};
  std::string folder(path.Path());
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  if (st.st_uid != ::geteuid() && ::faccessat(AT_FDCWD, path.Path(), W_OK, AT_EACCESS) != 0)
    return {B_FILE_READ_ONLY, FileReplacement::CHECKING};
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return {-errno, FileReplacement::CHECKING};
  return {};
}

}  // namespace

ConversionResult TryConversion(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                               int32_t source_code_page, int32_t target_code_page,
                               ConversionObserver* observer, ConversionFailure* failure) {
  return TryConversion(entry, source_lines, target_lines, source_code_page, target_code_page,
                       TextMarks(), observer, failure);
}

ConversionResult TryConversion(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                               int32_t source_code_page, int32_t target_code_page,
                               const TextMarks& marks, ConversionObserver* observer,
                               ConversionFailure* failure) {
  const ConversionSettings settings{source_lines, target_lines,
                                    static_cast<CodePageId>(source_code_page),
                                    static_cast<CodePageId>(target_code_page), marks};
  // Opened and its links checked as the conversion does; the file is read through an entry of
  // what that opened.
  FileReplacement replacement;
  FileReplacement::Outcome outcome = replacement.SetTo(entry);
  if (outcome.status != B_OK || settings.Unchanged() || replacement.SourceSize() == 0)
    return ResultOf(outcome, failure);
  if (!settings.InTables()) return ResultOf({B_BAD_VALUE, FileReplacement::NO_FAILURE}, failure);
  if (!CanOpenConverter(settings)) return ResultOf({B_ERROR, FileReplacement::NO_FAILURE}, failure);
  BFile source(&entry, B_READ_ONLY);
  struct stat st;
  if (source.InitCheck() != B_OK || source.GetStat(&st) != B_OK)
    return ResultOf({source.InitCheck(), FileReplacement::OPENING}, failure);
  outcome = CheckWithoutMaking(entry, st);
  if (outcome.status != B_OK) return ResultOf(outcome, failure);
  ProgressReports progress(observer, st.st_size);
  Pipeline pipeline(settings, nullptr);
  const status_t status = pipeline.Run(&source, st.st_size, &progress);
  if (status != B_OK) return ResultOf({status, FileReplacement::WRITING}, failure);
  ConversionLosses losses = pipeline.Losses();
  if (st.st_nlink > 1) losses.other_names = static_cast<int64_t>(st.st_nlink) - 1;
  if (observer != nullptr && losses.Any() &&
      observer->DecideOnLosses(losses) == LossChoice::KEEP) {
    return ResultOf({B_KEEP_FILE, FileReplacement::NO_FAILURE}, failure);
  }
  return ResultOf({}, failure);
}

ConversionResult ConvierteFichero(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                                  int32_t source_code_page, int32_t target_code_page,
                                  ConversionObserver* observer, ConversionFailure* failure) {
  return ConvierteFichero(entry, source_lines, target_lines, source_code_page, target_code_page,
                          TextMarks(), observer, failure);
}

ConversionResult ConvierteFichero(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                                  int32_t source_code_page, int32_t target_code_page,
                                  const TextMarks& marks, ConversionObserver* observer,
                                  ConversionFailure* failure) {
  const ConversionSettings settings{source_lines, target_lines,
                                    static_cast<CodePageId>(source_code_page),
                                    static_cast<CodePageId>(target_code_page), marks};
  // Asked before the file and its folder take descriptors: UBSan's check of a virtual call
  // opens a pipe of its own, and in a process at its last free descriptors it would report a
  // live observer as a bad object.
  const FileReplacement::OldText old_text =
      observer != nullptr ? observer->WhereTheOldTextGoes() : FileReplacement::REMOVED;
  FileReplacement replacement;
  // The links on the path, the file's own among them, are followed by the replacement itself,
  // through what it opens.
  FileReplacement::Outcome outcome = replacement.SetTo(entry);
  // An empty file is already right for every target: no mark is added to it, and a second run
  // leaves it alone too.
  if (outcome.status == B_OK && !settings.Unchanged() && replacement.SourceSize() != 0)
    outcome = Replace(&replacement, settings, old_text, observer);
  return ResultOf(outcome, failure);
}

FailureReason ReasonOf(const ConversionFailure& failure) {
  const bool opening = failure.step == FileReplacement::OPENING;
  switch (failure.status) {
    case B_OK:
      return FailureReason::NONE;
    case -EACCES:
      // Past the opening, the file itself has been found writable (or not, B_FILE_READ_ONLY):
      // what is refused is its folder.
      return opening ? FailureReason::PERMISSION_DENIED : FailureReason::FOLDER_NOT_WRITABLE;
    case B_FILE_READ_ONLY:
      return FailureReason::READ_ONLY_FILE;
    case B_OWNER_NOT_KEPT:
      return FailureReason::OWNER_NOT_KEPT;
    case -ENAMETOOLONG:
    case -EILSEQ:
      return opening ? FailureReason::UNKNOWN : FailureReason::NAME_REFUSED;
    case -EINVAL:
      return failure.step == FileReplacement::COMMITTING ? FailureReason::NAME_REFUSED
                                                         : FailureReason::UNKNOWN;
    case -EROFS:
      return FailureReason::READ_ONLY_FILE_SYSTEM;
    case B_FILE_IMMUTABLE:
      return FailureReason::IMMUTABLE;
    case -ENOSPC:
    case -EDQUOT:
      return FailureReason::NO_ROOM;
    case B_CHANGED_MEANWHILE:
      return FailureReason::CHANGED_MEANWHILE;
    case B_OPEN_FOR_WRITING:
      return FailureReason::OPEN_FOR_WRITING;
    case B_LINK_NOT_TRUSTED:
      return FailureReason::PLANTED_LINK;
    case -ENOENT:
      return FailureReason::NOT_FOUND;
    case B_NOT_A_FILE:
      return FailureReason::NOT_A_FILE;
    case -EIO:
      return FailureReason::DISK_ERROR;
    case B_NO_TRASH:
      return FailureReason::NO_TRASH;
    case -EPERM:
      // B_ERROR has the same value: only the system's own refusals of these steps say it. Once
      // the file has opened, it is its folder (immutable or append-only) that refuses.
      if (opening) return FailureReason::PERMISSION_DENIED;
      if (failure.step == FileReplacement::CHECKING) return FailureReason::FOLDER_NOT_WRITABLE;
      return FailureReason::UNKNOWN;
    default:
      return FailureReason::UNKNOWN;
  }
}
