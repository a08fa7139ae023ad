// A file opened through an entry or a path. Only regular files open: a FIFO, socket, device or
// directory leaves InitCheck() at B_NOT_A_FILE, and opening never blocks.
//
// Reads go through a read-ahead buffer and writes through a write-behind buffer, so callers may
// work in small blocks at the cost of few system calls. Once a stream has gone past its first
// buffer, the next buffer is read or written by a helper thread while the caller works on the
// current one; that is never visible except in time: a read error is returned by the Read that
// reaches its bytes, a write error by a later Write or by the next Flush or Sync. The helper is
// spoken to only when a whole buffer is handed over, never per call. Buffered bytes
// reach the file on Flush, Sync or Unset, and every few MiB the kernel is asked to start writing
// them to the disk, so that a final Sync of a long stream waits for its tail only. A write error is
// sticky: once one write has failed, every later Write, Flush and Sync fails too, so no failure can
// be lost between calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "platform/storage/Entry.h"
#include "platform/storage/IoSeams.h"
#include "platform/support/SupportDefs.h"

namespace storage_internal {
class FileWorker;
}

// The size of each of a BFile's own buffers: a stream of small blocks costs one system call per
// FILE_BUFFER_SIZE bytes.
constexpr size_t FILE_BUFFER_SIZE = 1024 * 1024;

// Open modes.
constexpr uint32 B_READ_ONLY = 0x0000;
constexpr uint32 B_WRITE_ONLY = 0x0001;
constexpr uint32 B_READ_WRITE = 0x0002;
constexpr uint32 B_FAIL_IF_EXISTS = 0x0100;  // with B_CREATE_FILE: exclusive, links not followed
constexpr uint32 B_CREATE_FILE = 0x0200;     // created with mode 0600: readable by its owner only
constexpr uint32 B_ERASE_FILE = 0x0400;
constexpr uint32 B_OPEN_AT_END = 0x0800;

class BFile {
 public:
  BFile();
  BFile(const BEntry* entry, uint32 open_mode);
  BFile(const char* path, uint32 open_mode);
  ~BFile();

  BFile(const BFile&) = delete;
  BFile& operator=(const BFile&) = delete;

  status_t SetTo(const BEntry* entry, uint32 open_mode);
  status_t SetTo(const char* path, uint32 open_mode);
  // Takes over the descriptor fd, opened with the access of open_mode, on every outcome: it is
  // closed on failure, as a FIFO, socket, device or directory is.
  status_t Adopt(int fd, uint32 open_mode);

  // 0 when the file is open, an error code otherwise.
  status_t InitCheck() const { return status_; }

  // The number of bytes read: fewer than asked only at the end of the file, 0 at the end,
  // negative on error. A read that fails after some of the bytes asked for have arrived returns
  // the error all the same (those bytes are gone from the stream); a later Read goes on after
  // them.
  ssize_t Read(void* buffer, size_t size);
  // Reads as Read does, but where the bytes lie whole in the read-ahead buffer they stay there:
  // *data points at them, valid until the next call on the file. Otherwise they are read into
  // `buffer` (size bytes) and *data is `buffer`.
  ssize_t ReadInPlace(void* buffer, size_t size, const char** data);
  // The number of bytes taken (all of them) or a negative error.
  ssize_t Write(const void* buffer, size_t size);
  // Room for the next `size` bytes (at most FILE_BUFFER_SIZE) in the write-behind buffer itself,
  // so that a caller may make them in place rather than copy them in: the caller writes into it,
  // then hands over the first `count` bytes with CommitWrite, as Write would take them. Null with
  // *error set where Write would fail (a write error kept, a file not open for writing, a size
  // past the buffer's). Valid until the next call on the file.
  char* WriteWindow(size_t size, status_t* error);
  // Takes the first `count` bytes (at most the size asked) of the window last given.
  ssize_t CommitWrite(size_t count);

  // Says that the file is read through once and is not wanted in the page cache afterwards (a
  // file that is about to be replaced): what the helper thread reads is dropped from the cache
  // as the stream goes on, so that those pages are not all freed at once when the file goes.
  // Call before reading; it changes nothing but the cache.
  void DropPagesOnceRead() { drop_read_pages_ = true; }

  // Writes out what is buffered.
  status_t Flush();
  // Flush, then fsync. A failed fsync is reported and never retried.
  status_t Sync();
  // Flushes and closes; destroying the object does the same. Errors are lost here: call Sync or
  // Flush first when they matter.
  void Unset();

  // Moves the file offset: seek_mode is SEEK_SET, SEEK_CUR or SEEK_END. Buffered writes are
  // written out first and read-ahead is dropped. The new offset, or a negative error.
  off_t Seek(off_t position, uint32 seek_mode);

  // The open descriptor (or -1), for the metadata calls that the layer does not wrap.
  int FileDescriptor() const { return fd_; }
  status_t GetStat(struct stat* st) const;

 private:
  // The job handed to the helper thread and not yet collected; kept by the caller's thread
  // alone, so that no call needs to ask the helper.
  enum Job { NO_JOB, READ_JOB, WRITE_JOB };

  status_t Open(const char* path, uint32 open_mode);
  status_t Take(int fd, uint32 open_mode);
  status_t FillReadBuffer();
  status_t DropReadAhead();
  status_t FlushBuffer(bool in_background);
  status_t FinishBackgroundWrite();
  bool StartWorker();
  void Submit(Job job, char* bytes, size_t count);
  ssize_t Collect();

  int fd_ = -1;
  status_t status_ = B_NO_INIT;
  uint32 mode_ = 0;
  status_t write_error_ = B_OK;
  std::unique_ptr<char[]> buffer_;
  size_t read_pos_ = 0;             // next unread byte of the read-ahead buffer
  size_t read_len_ = 0;             // bytes held in the read-ahead buffer
  size_t write_len_ = 0;            // bytes waiting in the write-behind buffer
  size_t window_ = 0;               // the room that the last WriteWindow gave, until committed
  size_t fills_ = 0;                // buffers filled or written out in this stream
  size_t unflushed_ = 0;            // bytes written since write-back was last started
  bool drop_read_pages_ = false;
  // The helper thread (FileWorker.h), once a stream is long enough.
  std::unique_ptr<storage_internal::FileWorker> worker_;
  Job in_flight_ = NO_JOB;
};
