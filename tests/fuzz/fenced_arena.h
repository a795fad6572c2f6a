// Buffers of exact sizes for the code under test, each fenced by poisoned memory: AddressSanitizer reports
// an access one byte before or past a buffer, as it would for a heap block of that size. Unlike heap
// blocks, they cost a run no allocation (the arena's blocks are kept from one run to the next) and only
// work in proportion to their own sizes.
#pragma once

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

class FencedArena {
 public:
  FencedArena() = default;
  FencedArena(const FencedArena&) = delete;
  FencedArena& operator=(const FencedArena&) = delete;
  ~FencedArena() {
    Clear();
    for (Block& block : blocks_) __asan_unpoison_memory_region(block.bytes.get(), block.size);
  }

  // A buffer of exactly count elements, its contents undefined, valid until Clear.
  template <typename T>
  T* Place(size_t count) {
    static_assert(alignof(T) <= kGranule);
    return static_cast<T*>(PlaceBytes(count * sizeof(T)));
  }

  // A buffer that holds a copy of count values.
  template <typename T>
  T* Copy(const T* values, size_t count) {
    T* copy = Place<T>(count);
    if (count > 0) memcpy(copy, values, count * sizeof(T));
    return copy;
  }

  // Fences every buffer off again; the pointers Place gave are then invalid.
  void Clear() {
    for (size_t index = 0; index <= current_ && index < blocks_.size(); ++index)
      __asan_poison_memory_region(blocks_[index].bytes.get(), blocks_[index].used);
    for (Block& block : blocks_) block.used = 0;
    current_ = 0;
  }

 private:
  // AddressSanitizer's shadow granule: a buffer that begins on one can end at any byte.
  static constexpr size_t kGranule = 8;
  // Poisoned bytes before each buffer, as many as a heap block's smallest redzone.
  static constexpr size_t kFence = 2 * kGranule;
  static constexpr size_t kBlockSize = 64 * 1024;

  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size;
    size_t used;  // bytes handed out, fences included; the rest is poisoned
  };

  void* PlaceBytes(size_t size) {
    // Past the fence, on a granule, so that the poison after the buffer begins exactly at its end.
    const size_t needed = kFence + (size + kGranule - 1) / kGranule * kGranule;
    while (current_ < blocks_.size() && blocks_[current_].used + needed + kFence > blocks_[current_].size) ++current_;
    if (current_ == blocks_.size()) {
      const size_t blockSize = std::max(kBlockSize, needed + kFence);
      blocks_.push_back(Block{std::make_unique<char[]>(blockSize), blockSize, 0});
      __asan_poison_memory_region(blocks_.back().bytes.get(), blockSize);
    }
    Block& block = blocks_[current_];
    char* buffer = block.bytes.get() + block.used + kFence;
    block.used += needed;
    __asan_unpoison_memory_region(buffer, size);
    return buffer;
  }

  std::vector<Block> blocks_;
  size_t current_ = 0;  // the block buffers are placed in
};
