// BLooper: a message queue with a thread of its own that hands the messages, one at a time and
// in the order posted, to their handlers. Posting never blocks and may be done from any thread;
// the posted message is copied, so the caller keeps its own. The looper's thread id is given out
// at construction and stays valid for wait_for_thread after the looper is gone. Each looper has a
// lock of its own: its thread takes everything queued out at once and hands it on without the
// lock, so posting waits neither for a handler nor for another looper.
//
// Quitting: Quit on the looper's own thread (inside a handler) returns; the loop then ends once
// that handler returns, the messages still queued are dropped, the looper is destroyed on its
// thread and only then does its thread end. Quit from another thread ends the loop after the
// message in hand and returns when the looper is destroyed. Quit before the thread ever ran
// marks the thread ended at once; the looper itself goes with the next Run (BWindow: Show),
// which then starts nothing, or with delete.
//
// A looper whose thread has started is destroyed by that thread only, once it has quit: deleting
// it anywhere else (or from inside one of its handlers) would pull it out from under its own
// loop, so it stops the process with a message saying so. Call Quit instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/app/Handler.h"
#include "platform/kernel/OS.h"

class BLooper : public BHandler {
 public:
  explicit BLooper(const char* name = nullptr);
  ~BLooper() override;

  // Queues a copy of the message for the looper's thread. With no handler (or null) the
  // looper's preferred handler, the looper itself, receives it. B_ERROR once the looper is
  // quitting; the message is then dropped.
  status_t PostMessage(uint32 what);
  status_t PostMessage(BMessage* message);
  status_t PostMessage(uint32 what, BHandler* handler);
  status_t PostMessage(BMessage* message, BHandler* handler);

  // Called on the looper's thread for each message. The base asks QuitRequested for a
  // B_QUIT_REQUESTED addressed to the looper and quits when it agrees; everything else goes to
  // the handler's MessageReceived.
  virtual void DispatchMessage(BMessage* message, BHandler* handler);
  // Whether a request to close (B_QUIT_REQUESTED) may quit the looper; the base agrees.
  virtual bool QuitRequested();
  virtual void Quit();

  // The looper's thread id, valid from construction on, before the thread runs.
  thread_id Thread() const { return thread_; }
  bool IsRunning() const { return started_.load(); }
  // True once Quit has been called: the looper is on its way out and takes no more messages.
  bool IsQuitting() const;

  // Lets messages be addressed to the handler; it stays the caller's. A handler can belong to
  // one looper only; B_BAD_VALUE otherwise.
  status_t AddHandler(BHandler* handler);
  bool RemoveHandler(BHandler* handler);
  bool HasHandler(const BHandler* handler) const;

  // The kit's id for this looper, by which the display addresses input to it.
  uint64 Token() const { return token_; }

 protected:
  // Starts the thread. A looper that was asked to quit before is destroyed instead; the id is
  // returned either way.
  virtual thread_id Run();
  // Called on the looper's thread after the loop has ended, before the looper is destroyed.
  virtual void LoopEnded() {}
  // Runs after the looper has been destroyed, on the thread that destroyed it.
  void SetAfterDestroyed(std::function<void()> after) { after_destroyed_ = std::move(after); }
  // True on the looper's own thread.
  bool IsOwnThread() const;
  // Stops the process with a clear message when the looper is being deleted while its thread
  // runs, by anyone but the loop itself. Every destructor of the kit's loopers calls it first.
  void CheckDeletable() const;

 private:
  struct Envelope {
    BMessage message;
    BHandler* handler;
  };

  int32 Loop();
  void DestroyUnstarted();
  status_t Enqueue(const BMessage& message, BHandler* handler);
  // Under lock_.
  status_t EnqueueLocked(Envelope&& envelope);
  // Whether the handler still belongs to the looper.
  bool Knows(const BHandler* handler) const;
  friend status_t qb_post_to_looper(uint64 token, const BMessage& message);

  uint64 token_;
  thread_id thread_;
  // Written once by Run on the building thread, read from any thread (Quit, Show, IsRunning).
  std::atomic<bool> started_{false};
  // Set by the loop right before it deletes the looper: the only deletion of a started looper
  // that is allowed.
  bool destroyed_by_loop_ = false;
  // This looper's own lock: its queue, its handlers and how it quits. Posting to one looper
  // never waits for another.
  mutable std::mutex lock_;
  // All below are guarded by lock_.
  bool accepting_ = true;
  // Whether the looper counts one in the kit's outstanding work: from the post (or the Quit
  // from another thread) that finds it idle until its loop finds the queue empty again; from
  // the loop's end the loop itself holds that one until the looper is gone.
  bool busy_ = false;
  // Quit on the own thread: stop after the handler in hand. Written on the looper's own
  // thread only, so the loop reads it there without the lock.
  bool quitting_ = false;
  bool quit_pending_ = false;  // Quit before the thread ran
  // Quit from another thread: stop before the next message. Also read by the loop between the
  // messages it has taken out of the queue, without the lock.
  std::atomic<bool> quit_now_{false};
  // In the order posted. The loop swaps it with its own emptied batch, so the two reuse their
  // storage from one batch to the next.
  std::vector<Envelope> queue_;
  std::condition_variable queue_changed_;
  std::vector<BHandler*> handlers_;
  // Set before the thread runs, taken by whoever destroys the looper.
  std::function<void()> after_destroyed_;
};

// Posts a copy of the message to the looper with this token, if it is still there and accepts
// messages; B_BAD_VALUE otherwise. Safe against the looper going away meanwhile.
status_t qb_post_to_looper(uint64 token, const BMessage& message);
