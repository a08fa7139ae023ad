// Converting one file in place: its content is streamed in 1024-byte blocks through the
// line-ending rewriting and the code-page conversion into a new file, which then takes the file's
// place in one rename (platform/storage's FileReplacement). Until that rename the file keeps its
// old content; a new file that was not completely written and flushed never replaces it.
#pragma once

#include <cstdint>

#include "core/codigos.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Replacement.h"

using ConversionResult = int32_t;

// Converted and replaced, or nothing to do because the settings on both sides are equal.
constexpr ConversionResult CONVERSION_CORRECTA = 0;
// The file cannot be opened for reading, or is not a regular file, or a symbolic link on its way
// (its own, or one in its folders' path) belongs neither to the user converting, nor to root, nor
// to the owner of what it points to; nothing was done.
constexpr ConversionResult CONVERSION_ERROR_ORIGEN = 1;
// The temporary file cannot be created, neither in /tmp nor beside the file; the file is
// untouched.
constexpr ConversionResult CONVERSION_ERROR_TEMPORAL = 2;
// The file may not be replaced by this user (they neither own it nor may write it, they may not
// write its directory, or a new file of theirs could not keep its owner and group), it is marked
// immutable or append-only,
// another program holds it open for writing or changed it meanwhile (up to the rename itself),
// or reading the file, writing or flushing the new content (no room, in /tmp and beside the file
// alike), or moving it into place failed. Nothing is left behind and the file is as it was.
constexpr ConversionResult CONVERSION_ERROR_ESCRITURA = 3;
// The conversion would have lost something (see ConversionLosses) and the observer chose to keep
// the file: it is exactly as it was, and the new file is gone.
constexpr ConversionResult CONVERSION_KEPT = 4;
// Converted: the new content has taken the file's place, but flushing its directory afterwards
// failed, so the system could not confirm that the change reached the disk (it may not survive
// a crash). The file must not be converted again as if it still held the old text.
constexpr ConversionResult CONVERSION_UNCONFIRMED = 5;

// Why a conversion failed, as the storage layer saw it: the system's status and the step of the
// replacement where it came (FileReplacement::NO_FAILURE for settings refused before anything
// was made).
using ConversionFailure = FileReplacement::Outcome;

// The reason of a failure in the words a user reads, one kind each; UNKNOWN where the system's
// status says nothing a user could act on.
enum class FailureReason {
  NONE,
  PERMISSION_DENIED,    // the file, or a folder on its way, may not be read
  READ_ONLY_FILE,       // the caller neither owns the file nor may write it
  FOLDER_NOT_WRITABLE,  // the file's folder may not be written (or is immutable, append-only)
  OWNER_NOT_KEPT,       // a new file of the caller's could not keep the owner or group
  NAME_REFUSED,         // the file system refused the new file's name
  READ_ONLY_FILE_SYSTEM,
  IMMUTABLE,  // marked immutable or append-only
  NO_ROOM,
  CHANGED_MEANWHILE,
  OPEN_FOR_WRITING,
  PLANTED_LINK,  // a symbolic link of another user's on the way to the file
  NOT_FOUND,
  NOT_A_FILE,
  DISK_ERROR,
  NO_TRASH,  // the old text was to go into the Trash, and no Trash could take it
  UNKNOWN,
};
// From the step that failed and the system's error.
FailureReason ReasonOf(const ConversionFailure& failure);

// How the failure alert names the temporary file. The new file mostly has no name at all while it
// is written; where it needs one, it is "/tmp/qb<unique>.tmp" or ".qb<unique>.tmp" beside the
// file.
inline constexpr char FicheroTemporal[] = "/tmp/qb.tmp";

// Bytes per read of the file.
constexpr int32_t READ_BLOCK_SIZE = 1024;

// Rewrites the file of `entry` from (source_lines, source_code_page) to (target_lines,
// target_code_page): line styles LINEAS_UNIX, LINEAS_WINDOWS or LINEAS_MAC, code pages as
// JuegosCaracteresInt holds them; the source code page may also be CODEPAGE_DESCONOCIDO, a text
// taken for ASCII, read as UTF-8, each of its bytes of 0x80 or above a byte not valid in it. Line endings are rewritten before the code page changes, except
// where a side is "UNICODE": then they are rewritten on its units in the same pass as the code
// page, so that no two-byte character is cut. Mixed line endings are kept whole: a CR LF pair is
// one line break from every source style, wherever the blocks fall. A symbolic link is kept, and the file it
// points to is converted, where the link belongs to the user converting, to root or to the owner
// of that file (so too every link in its folders' path); its directory is opened once, and every later
// step goes through it.
// The new file gets the old one's owner, group, permission bits and extended attributes; a file
// whose owner or group the caller could not give a new file is left alone
// (CONVERSION_ERROR_ESCRITURA, before anything is written). The file is opened once, without
// blocking; a FIFO, socket, device or directory gives CONVERSION_ERROR_ORIGEN at once. Equal
// settings give CONVERSION_CORRECTA once the file has opened, and nothing is written; so does
// an empty file, whatever the settings. A "UNICODE" text whose line endings alone change keeps
// its byte order (a big-endian mark stays big-endian). A setting
// outside the tables gives CONVERSION_ERROR_ESCRITURA with nothing created.
//
// An observer, when given, is told of the conversion's progress on the calling thread while it
// runs, and is asked whether to go on when the new file would hold substitutes, the file looks
// binary or has other names (hard links) that would keep the old text; without one nothing is
// called and such a file is replaced all the same.
//
// A file marked immutable or append-only is refused before anything is written; the inode flags
// that a new file can hold (no dump, no access time, secure deletion, undeletable, synchronous,
// and no copy-on-write and compression, which are given before its first byte) go with it.
// `failure`, when given, receives the status and step of a result other than CONVERSION_CORRECTA
// and CONVERSION_KEPT (and is reset otherwise).
class ConversionObserver;
ConversionResult ConvierteFichero(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                                  int32_t source_code_page, int32_t target_code_page,
                                  ConversionObserver* observer = nullptr,
                                  ConversionFailure* failure = nullptr);

// How the marks and the byte order of the new text are chosen, beyond the four settings: by
// default a UTF-8 text keeps its mark as it is (and none is written into UTF-8 from another
// page), a "UNICODE" text keeps its byte order, and "UNICODE" from another page is written
// little-endian with a mark.
struct TextMarks {
  // A UTF-8 target's mark (EF BB BF): as the source has it, written at the start where the
  // source's text has none, or left out where it has one.
  enum class Utf8 { KEEP, ADD, REMOVE };
  // The byte order of a "UNICODE" target (its mark included); AS_READ keeps a "UNICODE"
  // source's and writes little-endian from another page.
  enum class Order { AS_READ, LITTLE, BIG };
  Utf8 utf8 = Utf8::KEEP;
  Order order = Order::AS_READ;
  // A "UNICODE" source with no mark, in big-endian units (without a mark one is read
  // little-endian).
  bool source_big_endian = false;

  bool Default() const {
    return utf8 == Utf8::KEEP && order == Order::AS_READ && !source_big_endian;
  }
};

// ConvierteFichero with the marks and byte order of `marks`; the file is rewritten even where the
// four settings are equal when `marks` is not the default (a mark added or left out, a byte order
// changed), and an empty file is left alone all the same.
ConversionResult ConvierteFichero(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                                  int32_t source_code_page, int32_t target_code_page,
                                  const TextMarks& marks, ConversionObserver* observer,
                                  ConversionFailure* failure);

// ConvierteFichero into nothing: the file is opened as ConvierteFichero opens it, checked as far as
// it can be without making anything (the caller may write it and its folder), read and converted
// whole, and its losses put to the observer, but no byte is written and nothing is made or
// replaced. The result is the one ConvierteFichero would give: CONVERSION_KEPT where the
// observer keeps a lossy file, CONVERSION_CORRECTA where the file would be replaced (or nothing
// is to change), and the failures of opening, checking and reading.
ConversionResult TryConversion(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                               int32_t source_code_page, int32_t target_code_page,
                               ConversionObserver* observer = nullptr,
                               ConversionFailure* failure = nullptr);
ConversionResult TryConversion(const BEntry& entry, int32_t source_lines, int32_t target_lines,
                               int32_t source_code_page, int32_t target_code_page,
                               const TextMarks& marks, ConversionObserver* observer,
                               ConversionFailure* failure);

// Bytes read between two progress reports.
constexpr int64_t PROGRESS_STEP = 256 * 1024;

// What converting a file would lose. A substitute (SUBSTITUTE_BYTE) is written for each byte that
// is not valid in the source code page (a malformed character of a multi-byte code page counts
// once, as it is written once; so does each two-byte unit of "UNICODE") and for each character
// that the target code page lacks. Lines are those of the converted text, from 1, counted by its
// line breaks: LF for LF and CR LF text, CR for CR text. A substitute byte that the text itself
// holds is not counted.
struct ConversionLosses {
  int64_t invalid = 0;             // substitutes for bytes not valid in the source
  int64_t first_invalid_line = 0;  // the line of the first of them; 0 when there is none
  int64_t unmapped = 0;            // substitutes for characters the target lacks
  int64_t first_unmapped_line = 0;
  // NUL bytes in a source other than "UNICODE", and two-byte units U+0000 in a "UNICODE" one: a
  // text has none, a program, an image or a UTF-32 text read as UTF-16 many.
  int64_t nul_bytes = 0;
  // The file's other names (hard links): the new file takes only this name, and they keep the
  // old text.
  int64_t other_names = 0;
  // Characters that come out as C1 control characters (U+0080 to U+009F) from a single-byte
  // source code page: a text in another code page (Windows 1252, S-JIS) read as ISO-8859-x. The
  // line is that of the first of them in the converted text.
  int64_t c1_controls = 0;
  int64_t first_c1_line = 0;
  // The whole source is valid UTF-8 with characters beyond ASCII, while a single-byte or CJK
  // source code page was chosen: converting it would encode it twice.
  bool already_utf8 = false;

  bool Any() const {
    return invalid != 0 || unmapped != 0 || nul_bytes != 0 || other_names != 0 ||
           c1_controls != 0 || already_utf8;
  }
};

enum class LossChoice { REPLACE, KEEP };

// What a caller learns of a conversion while it runs. Every call comes from inside
// ConvierteFichero, on its thread, and must not convert another file.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  // `done` bytes of the file read so far, of `total`, the file's size when it was opened. Called
  // every PROGRESS_STEP bytes read, and once more when the whole file has been read (done ==
  // total for a file that did not change meanwhile). Not called when nothing is converted.
  virtual void Progress(int64_t /*done*/, int64_t /*total*/) {}
  // Asked at most once per conversion, when any count of `losses` is not zero: after the whole
  // new file has been written and flushed, before it takes the file's place. REPLACE (the
  // default) goes on; KEEP discards the new file and gives CONVERSION_KEPT.
  virtual LossChoice DecideOnLosses(const ConversionLosses& /*losses*/) {
    return LossChoice::REPLACE;
  }
  // Where the file's old text goes once the new text has taken its place (asked once per
  // conversion, before the file is opened, also where nothing is then converted): removed (the default); into the desktop's Trash where one can be
  // used on the file's file system (TRASHED_IF_POSSIBLE); or into the Trash, or else the file is
  // kept as it was (TRASHED: CONVERSION_ERROR_ESCRITURA with the reason NO_TRASH, found before
  // anything is written wherever the Trash itself cannot be used).
  virtual FileReplacement::OldText WhereTheOldTextGoes() { return FileReplacement::REMOVED; }
  // Told where the old text was to go into the Trash, once the new text has taken the file's
  // place or the file was kept for want of a Trash: B_OK when the old text is in the Trash,
  // otherwise the system's reason why no copy of it was kept.
  virtual void OldTextTrashed(status_t /*status*/) {}
};

namespace file_testing {
// Called with the state word every time text is handed to a code-page conversion (0 until that
// conversion has been handed any of the text, 1 afterwards); nullptr (the default) calls
// nothing.
using StateObserver = void (*)(int32_t state);
void SetStateObserver(StateObserver observer);
}  // namespace file_testing
