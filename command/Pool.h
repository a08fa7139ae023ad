// Up to `threads` threads (the calling one among them) take the items 0 .. count-1 in order, one
// at a time, until none is left; the call returns when every item is done. Fewer threads work
// where the system cannot start as many.
#pragma once

#include <cstddef>
#include <functional>

void RunPool(size_t count, int threads, const std::function<void(size_t item)>& work);
