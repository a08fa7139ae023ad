// BList: an ordered list of untyped pointers. It never owns or frees what it points to; copying
// a list copies the pointers. Storage grows in blocks of blockSize pointers.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/support/SupportDefs.h"

class BList {
 public:
  explicit BList(int32 blockSize = 20) : block_size_(blockSize > 0 ? blockSize : 1) {}
  BList(const BList& other) = default;
  BList& operator=(const BList& other) = default;
  BList(BList&& other) noexcept = default;
  BList& operator=(BList&& other) noexcept = default;
  ~BList() = default;

  // Appends the item (null pointers too) and gives true.
  bool AddItem(void* item) {
    Reserve(items_.size() + 1);
    items_.push_back(item);
    return true;
  }
  // Inserts before index; false when index is past the end (CountItems() itself is allowed).
  bool AddItem(void* item, int32 index) {
    if (index < 0 || index > CountItems()) return false;
    Reserve(items_.size() + 1);
    items_.insert(items_.begin() + index, item);
    return true;
  }
  // Removes and returns the item at index; nullptr when index is out of range.
  void* RemoveItem(int32 index) {
    if (index < 0 || index >= CountItems()) return nullptr;
    void* item = items_[index];
    items_.erase(items_.begin() + index);
    return item;
  }
  // Removes the first occurrence; false when the item is not in the list.
  bool RemoveItem(void* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  void MakeEmpty() { items_.clear(); }

  // nullptr when index is out of range or the list is empty.
  void* ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems()) return nullptr;
    return items_[index];
  }
  void* FirstItem() const { return items_.empty() ? nullptr : items_.front(); }
  void* LastItem() const { return items_.empty() ? nullptr : items_.back(); }
  int32 IndexOf(void* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int32>(it - items_.begin());
  }
  bool HasItem(void* item) const { return IndexOf(item) >= 0; }
  int32 CountItems() const { return static_cast<int32>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  int32 BlockSize() const { return block_size_; }

 private:
  void Reserve(size_t needed) {
    if (needed <= items_.capacity()) return;
    size_t blocks = (needed + block_size_ - 1) / block_size_;
    items_.reserve(blocks * block_size_);
  }

  std::vector<void*> items_;
  int32 block_size_;
};
