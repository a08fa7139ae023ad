#include "platform/storage/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/storage/FileWorker.h"
#include "platform/storage/Posix.h"

using storage_internal::WriteAndStartWriteback;

namespace {
// A stream of 1 KiB blocks costs one system call per 1024 blocks. Measured on 256 MiB files,
// 1 MiB beat 64 KiB and 256 KiB by about a tenth of the conversion's time, and 4 MiB was slower.
constexpr size_t BUFFER_SIZE = FILE_BUFFER_SIZE;

uint32 Access(uint32 mode) { return mode & 0x3; }
bool CanRead(uint32 mode) { return Access(mode) == B_READ_ONLY || Access(mode) == B_READ_WRITE; }
bool CanWrite(uint32 mode) { return Access(mode) == B_WRITE_ONLY || Access(mode) == B_READ_WRITE; }
}  // namespace

BFile::BFile() = default;
BFile::BFile(const BEntry* entry, uint32 open_mode) { SetTo(entry, open_mode); }
BFile::BFile(const char* path, uint32 open_mode) { SetTo(path, open_mode); }
BFile::~BFile() { Unset(); }

status_t BFile::SetTo(const BEntry* entry, uint32 open_mode) {
  Unset();
  if (entry == nullptr) return status_ = B_BAD_VALUE;
  if (entry->InitCheck() != B_OK) return status_ = entry->InitCheck();
  return status_ = Open(entry->AbsolutePath().c_str(), open_mode);
}

status_t BFile::SetTo(const char* path, uint32 open_mode) {
  Unset();
  if (path == nullptr) return status_ = B_BAD_VALUE;
  return status_ = Open(path, open_mode);
}

status_t BFile::Open(const char* path, uint32 open_mode) {
  if (Access(open_mode) == 0x3) return B_BAD_VALUE;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  flags |= Access(open_mode) == B_READ_ONLY    ? O_RDONLY
           : Access(open_mode) == B_WRITE_ONLY ? O_WRONLY
                                               : O_RDWR;
  if (open_mode & B_CREATE_FILE) flags |= O_CREAT;
  if ((open_mode & B_CREATE_FILE) && (open_mode & B_FAIL_IF_EXISTS)) flags |= O_EXCL | O_NOFOLLOW;
  if (open_mode & B_ERASE_FILE) flags |= O_TRUNC;
  if (open_mode & B_OPEN_AT_END) flags |= O_APPEND;

  // O_NONBLOCK keeps a FIFO without a writer from hanging the open; anything that is not a
  // regular file is refused right after, before a single byte is read.
  int fd = posix::Open(path, flags, 0600);
  if (fd < 0) return fd;
  return Take(fd, open_mode);
}

status_t BFile::Adopt(int fd, uint32 open_mode) {
  Unset();
  if (fd < 0) return status_ = B_BAD_VALUE;
  if (Access(open_mode) == 0x3) {
    posix::Close(fd);
    return status_ = B_BAD_VALUE;
  }
  return status_ = Take(fd, open_mode);
}

status_t BFile::Take(int fd, uint32 open_mode) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    status_t error = -errno;
    posix::Close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    posix::Close(fd);
    return B_NOT_A_FILE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  buffer_.reset(new (std::nothrow) char[BUFFER_SIZE]);
  if (!buffer_) {
    posix::Close(fd);
    return B_NO_MEMORY;
  }
  fd_ = fd;
  mode_ = open_mode;
  write_error_ = B_OK;
  read_pos_ = read_len_ = write_len_ = fills_ = unflushed_ = 0;
  drop_read_pages_ = false;
  in_flight_ = NO_JOB;
  return B_OK;
}

// The worker is made once per stream: where it could not start, the stream stays synchronous and
// later buffers do not try again.
bool BFile::StartWorker() {
  if (worker_) return worker_->Started();
  worker_.reset(new (std::nothrow)
                    storage_internal::FileWorker(fd_, &unflushed_, drop_read_pages_));
  if (!worker_) return false;
  return worker_->Start(BUFFER_SIZE);
}

void BFile::Submit(Job job, char* bytes, size_t count) {
  worker_->Submit(job == WRITE_JOB, bytes, count);
  in_flight_ = job;
}

ssize_t BFile::Collect() {
  in_flight_ = NO_JOB;
  return worker_->Collect();
}

status_t BFile::FillReadBuffer() {
  read_pos_ = read_len_ = 0;
  if (in_flight_ == READ_JOB) {
    ssize_t got = Collect();
    if (got < 0) return static_cast<status_t>(got);
    std::swap(buffer_, worker_->Spare());
    read_len_ = static_cast<size_t>(got);
    // A full buffer means the file may go on: read the next one meanwhile.
    if (read_len_ == BUFFER_SIZE) Submit(READ_JOB, worker_->Spare().get(), BUFFER_SIZE);
    return B_OK;
  }
  ssize_t got = posix::ReadSome(fd_, buffer_.get(), BUFFER_SIZE);
  if (got < 0) return static_cast<status_t>(got);
  read_len_ = static_cast<size_t>(got);
  // Reading ahead in the background only pays once a stream is longer than one buffer.
  if (read_len_ == BUFFER_SIZE && ++fills_ >= 2 && StartWorker()) {
    Submit(READ_JOB, worker_->Spare().get(), BUFFER_SIZE);
  }
  return B_OK;
}

// Before writing to a file that was read from, move the file offset back over what was read
// ahead but not handed out, so the write lands where the caller believes it is.
status_t BFile::DropReadAhead() {
  off_t back = static_cast<off_t>(read_len_ - read_pos_);
  if (in_flight_ == READ_JOB) {
    ssize_t got = Collect();
    if (got > 0) back += static_cast<off_t>(got);
  }
  read_pos_ = read_len_ = 0;
  fills_ = 0;
  if (back > 0 && ::lseek(fd_, -back, SEEK_CUR) < 0) return -errno;
  return B_OK;
}

ssize_t BFile::Read(void* buffer, size_t size) {
  if (status_ != B_OK) return status_;
  if (!CanRead(mode_)) return -EBADF;
  if (write_len_ > 0 || in_flight_ == WRITE_JOB) {
    status_t status = Flush();
    if (status != B_OK) return status;
  }
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  // An error ends the call with the error, even after some bytes were copied: a count short of
  // `size` means the end of the file and nothing else.
  while (done < size) {
    if (read_pos_ < read_len_) {
      size_t take = std::min(size - done, read_len_ - read_pos_);
      std::memcpy(out + done, buffer_.get() + read_pos_, take);
      read_pos_ += take;
      done += take;
      continue;
    }
    if (size - done >= BUFFER_SIZE && in_flight_ != READ_JOB) {
      ssize_t got = posix::ReadSome(fd_, out + done, size - done);
      if (got < 0) return got;
      if (got == 0) break;
      done += static_cast<size_t>(got);
      continue;
    }
    status_t status = FillReadBuffer();
    if (status != B_OK) return status;
    if (read_len_ == 0) break;
  }
  return static_cast<ssize_t>(done);
}

ssize_t BFile::ReadInPlace(void* buffer, size_t size, const char** data) {
  *data = static_cast<const char*>(buffer);
  // Bytes held in the read-ahead buffer mean the file is open for reading with nothing
  // buffered for writing.
  if (status_ == B_OK && size > 0 && read_len_ - read_pos_ >= size) {
    *data = buffer_.get() + read_pos_;
    read_pos_ += size;
    return static_cast<ssize_t>(size);
  }
  return Read(buffer, size);
}

ssize_t BFile::Write(const void* buffer, size_t size) {
  window_ = 0;
  if (status_ != B_OK) return status_;
  if (!CanWrite(mode_)) return -EBADF;
  if (write_error_ != B_OK) return write_error_;
  if (read_len_ > 0 || in_flight_ == READ_JOB) {
    status_t status = DropReadAhead();
    if (status != B_OK) return status;
  }
  auto* in = static_cast<const char*>(buffer);
  if (write_len_ + size > BUFFER_SIZE) {
    status_t status = FlushBuffer(true);
    if (status != B_OK) return status;
  }
  if (size >= BUFFER_SIZE) {
    status_t status = FinishBackgroundWrite();
    if (status != B_OK) return status;
    ssize_t written = WriteAndStartWriteback(fd_, in, size, &unflushed_);
    if (written < 0) return write_error_ = static_cast<status_t>(written);
    return written;
  }
  std::memcpy(buffer_.get() + write_len_, in, size);
  write_len_ += size;
  return static_cast<ssize_t>(size);
}

char* BFile::WriteWindow(size_t size, status_t* error) {
  *error = B_OK;
  if (status_ != B_OK) {
    *error = status_;
  } else if (!CanWrite(mode_)) {
    *error = -EBADF;
  } else if (write_error_ != B_OK) {
    *error = write_error_;
  } else if (size > BUFFER_SIZE) {
    *error = B_BAD_VALUE;
  } else if (read_len_ > 0 || in_flight_ == READ_JOB) {
    *error = DropReadAhead();
  }
  if (*error == B_OK && write_len_ + size > BUFFER_SIZE) *error = FlushBuffer(true);
  window_ = *error == B_OK ? size : 0;
  return *error == B_OK ? buffer_.get() + write_len_ : nullptr;
}

ssize_t BFile::CommitWrite(size_t count) {
  if (count > window_) return B_BAD_VALUE;
  window_ = 0;
  write_len_ += count;
  return static_cast<ssize_t>(count);
}

// Waits for the buffer being written in the background, and keeps its error.
status_t BFile::FinishBackgroundWrite() {
  if (in_flight_ != WRITE_JOB) return write_error_;
  ssize_t written = Collect();
  if (written < 0 && write_error_ == B_OK) write_error_ = static_cast<status_t>(written);
  return write_error_;
}

// Writes out the buffered bytes: handed to the helper thread when in_background allows it and
// the stream is long enough, written here otherwise. O_APPEND files stay synchronous.
status_t BFile::FlushBuffer(bool in_background) {
  window_ = 0;
  if (status_ != B_OK) return status_;
  status_t status = FinishBackgroundWrite();
  if (status != B_OK) {
    write_len_ = 0;
    return status;
  }
  if (write_len_ == 0) return B_OK;
  const bool long_stream = ++fills_ >= 2;
  if (in_background && long_stream && !(mode_ & B_OPEN_AT_END) && StartWorker()) {
    std::swap(buffer_, worker_->Spare());
    Submit(WRITE_JOB, worker_->Spare().get(), write_len_);
    write_len_ = 0;
    return B_OK;
  }
  ssize_t written = WriteAndStartWriteback(fd_, buffer_.get(), write_len_, &unflushed_);
  write_len_ = 0;
  if (written < 0) return write_error_ = static_cast<status_t>(written);
  return B_OK;
}

status_t BFile::Flush() { return FlushBuffer(false); }

status_t BFile::Sync() {
  status_t status = Flush();
  if (status != B_OK) return status;
  status = posix::Fsync(fd_);
  if (status != B_OK) write_error_ = status;
  return status;
}

off_t BFile::Seek(off_t position, uint32 seek_mode) {
  if (status_ != B_OK) return status_;
  if (seek_mode != SEEK_SET && seek_mode != SEEK_CUR && seek_mode != SEEK_END) return B_BAD_VALUE;
  status_t status = Flush();
  if (status != B_OK) return status;
  // A relative move is relative to what the caller has read, not to what was read ahead.
  status = DropReadAhead();
  if (status != B_OK) return status;
  off_t at = ::lseek(fd_, position, static_cast<int>(seek_mode));
  if (at < 0) return -errno;
  return at;
}

status_t BFile::GetStat(struct stat* st) const {
  if (status_ != B_OK) return status_;
  if (::fstat(fd_, st) != 0) return -errno;
  return B_OK;
}

void BFile::Unset() {
  if (fd_ >= 0) {
    Flush();
    // A read ahead may still be in flight: the thread ends before the descriptor closes.
    if (worker_) worker_->Stop();
    posix::Close(fd_);
  }
  worker_.reset();
  in_flight_ = NO_JOB;
  fd_ = -1;
  status_ = B_NO_INIT;
  buffer_.reset();
  read_pos_ = read_len_ = write_len_ = fills_ = unflushed_ = 0;
  write_error_ = B_OK;
}
