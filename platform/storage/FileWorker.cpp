#include "platform/storage/FileWorker.h"

#include <algorithm>
#include <new>

#include "platform/storage/Posix.h"

namespace storage_internal {

namespace {
// How much written data may pile up in the page cache before its write-back is started.
constexpr size_t WRITEBACK_STEP = 8 * 1024 * 1024;
// How far before the end of the last range dropped from the page cache the next range starts.
constexpr off_t DROP_OVERLAP = 4 * 1024 * 1024;
}  // namespace

ssize_t WriteAndStartWriteback(int fd, const char* bytes, size_t count, size_t* unflushed) {
  ssize_t written = posix::WriteAll(fd, bytes, count);
  if (written < 0) return written;
  *unflushed += static_cast<size_t>(written);
  if (*unflushed >= WRITEBACK_STEP) {
    posix::StartWriteback(fd);
    *unflushed = 0;
  }
  return written;
}

bool FileWorker::Start(size_t buffer_size) {
  if (started_) return true;
  spare_.reset(new (std::nothrow) char[buffer_size]);
  if (spare_ && pthread_create(&thread_, nullptr, &FileWorker::Main, this) == 0) started_ = true;
  return started_;
}

void* FileWorker::Main(void* self) {
  static_cast<FileWorker*>(self)->Loop();
  return nullptr;
}

void FileWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || running_; });
    if (!running_) return;
    lock.unlock();
    ssize_t done = writing_ ? WriteAndStartWriteback(fd_, data_, size_, unflushed_)
                            : posix::ReadSome(fd_, data_, size_);
    // Where the bytes read end, taken while the offset is still this job's: once the result is
    // handed back the BFile may move it.
    const off_t read_end =
        !writing_ && drop_read_pages_ && done > 0 ? posix::CurrentOffset(fd_) : -1;
    lock.lock();
    result_ = done;
    running_ = false;
    changed_.notify_all();
    if (read_end > 0) {
      // Freed here, beside the caller's work, rather than all at once when the file goes. The
      // range reaches back before the bytes just read, where the first buffers were read
      // without the worker, and far enough for a large folio cut by the last range's end:
      // the kernel drops only a folio that a range covers whole. A stream that went back to
      // read again starts its ranges again from there. The descriptor stays open until Stop
      // has joined this thread.
      const off_t from =
          std::max<off_t>(0, std::min<off_t>(dropped_to_, read_end - done) - DROP_OVERLAP);
      dropped_to_ = read_end;
      lock.unlock();
      posix::DropCachedPages(fd_, from, read_end - from);
      lock.lock();
    }
  }
}

void FileWorker::Submit(bool write, char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  writing_ = write;
  data_ = bytes;
  size_ = count;
  running_ = true;
  changed_.notify_all();
}

ssize_t FileWorker::Collect() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !running_; });
  return result_;
}

void FileWorker::Stop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
    quit_ = true;
    changed_.notify_all();
  }
  if (started_) pthread_join(thread_, nullptr);
  started_ = false;
}

}  // namespace storage_internal
