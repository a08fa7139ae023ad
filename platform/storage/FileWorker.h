// The helper thread of a BFile's long stream, and the one write that both of them use.
//
// The worker runs one read or one write at a time into or from its spare buffer, while the
// BFile works on the current one. Only one job is ever in flight, and the BFile touches the
// descriptor's offset only when none is. The mutex is taken only when a whole buffer is handed
// over or collected: which job is in flight is the BFile's own record, kept with no lock.
// Internal to platform/storage.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace storage_internal {

// Writes all bytes to fd, and asks the kernel to start writing back what has piled up in the
// page cache since it was last asked (*unflushed counts those bytes). The count written, or a
// negative error.
ssize_t WriteAndStartWriteback(int fd, const char* bytes, size_t count, size_t* unflushed);

class FileWorker {
 public:
  // A worker for the descriptor fd, whose writes add to *unflushed (the file's own count).
  // With `drop_read_pages`, each read job, once its result is handed back, drops the pages it
  // read from the page cache, while the BFile works on the buffer. Nothing runs until Start.
  FileWorker(int fd, size_t* unflushed, bool drop_read_pages = false)
      : fd_(fd), unflushed_(unflushed), drop_read_pages_(drop_read_pages) {}
  ~FileWorker() { Stop(); }

  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  // Makes a spare buffer of buffer_size bytes and starts the thread. False where either cannot
  // be had: the stream then simply stays synchronous.
  bool Start(size_t buffer_size);
  bool Started() const { return started_; }

  // The buffer that is not the BFile's current one: the one a job reads into or writes from.
  // The BFile swaps it with its own as buffers change hands.
  std::unique_ptr<char[]>& Spare() { return spare_; }

  // Hands over one job: a write of `count` bytes from `bytes`, or a read of up to `count` bytes
  // into it. The previous job must have been collected.
  void Submit(bool write, char* bytes, size_t count);
  // The result of the job submitted last, once it is done: as WriteAndStartWriteback or one
  // read(2) returns.
  ssize_t Collect();
  // Waits for a job in flight, then ends the thread. The descriptor may be closed after it.
  void Stop();

 private:
  static void* Main(void* self);
  void Loop();

  const int fd_;
  size_t* const unflushed_;
  const bool drop_read_pages_;
  pthread_t thread_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool quit_ = false;
  bool running_ = false;  // the thread has the job and has not finished it
  bool writing_ = false;
  off_t dropped_to_ = 0;  // the end of the last range dropped from the page cache
  char* data_ = nullptr;
  size_t size_ = 0;
  ssize_t result_ = 0;
  std::unique_ptr<char[]> spare_;
};

}  // namespace storage_internal
