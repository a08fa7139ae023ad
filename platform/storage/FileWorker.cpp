#include "platform/storage/FileWorker.h"

#include <new>

#include "platform/storage/Posix.h"

namespace storage_internal {

namespace {
// How much written data may pile up in the page cache before its write-back is started.
constexpr size_t WRITEBACK_STEP = 8 * 1024 * 1024;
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
    lock.lock();
    result_ = done;
    running_ = false;
    changed_.notify_all();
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
