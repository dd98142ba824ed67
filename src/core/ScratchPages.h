#pragma once
// A growing array of plain values in pages of its own, given back to the system whole when it goes.
// A large block freed through malloc raises malloc's size for taking blocks from the system, and
// every block below that size made afterwards stays in the process after use: a level-sized
// scratch array freed early would raise the conversion's peak by a fraction of the level.
#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace marovin {

template <typename T>
class ScratchPages {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ScratchPages() = default;
  ScratchPages(const ScratchPages&) = delete;
  ScratchPages& operator=(const ScratchPages&) = delete;
  ~ScratchPages() {
    if (data_ != nullptr) ::munmap(data_, capacity_ * sizeof(T));
  }

  // Pages that are never written cost no memory.
  void reserve(size_t n) {
    if (n > capacity_) Grow(n);
  }
  void push_back(T v) {
    if (size_ == capacity_) Grow(capacity_ > 0 ? capacity_ * 2 : 4096);
    data_[size_++] = v;
  }
  // Appends count values at once.
  void append(const T* values, size_t count) {
    if (size_ + count > capacity_) Grow(size_ + count > 2 * capacity_ ? size_ + count : 2 * capacity_);
    if (count > 0) std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  size_t size() const { return size_; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* data() const { return data_; }

 private:
  void Grow(size_t n) {
    void* p = data_ != nullptr ? ::mremap(data_, capacity_ * sizeof(T), n * sizeof(T), MREMAP_MAYMOVE)
                               : ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Written through once: large pages take a fraction of the faults (the system may refuse).
    if (n * sizeof(T) >= (1u << 20)) ::madvise(p, n * sizeof(T), MADV_HUGEPAGE);
    data_ = static_cast<T*>(p);
    capacity_ = n;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace marovin
