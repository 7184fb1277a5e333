#pragma once
// A value handed from one writer to a reader that may never wait (a real-time thread): a sequence lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ostinel {

/// Holds the newest `T` (a plain, trivially copyable value). One thread writes; any thread reads
/// without a lock, an allocation or a system call, and never waits: a read that meets a write fails
/// and the reader keeps what it had. The words are atomics, so no read races a write.
template <class T>
class SeqLock {
  static_assert(std::is_trivially_copyable_v<T>, "SeqLock holds plain values");

 public:
  SeqLock() { store(T{}); }

  /// The one writer: makes `value` the newest.
  void store(const T& value) {
    Words words{};
    std::memcpy(words.data(), &value, sizeof(T));
    const std::uint64_t seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < words.size(); ++i) words_[i].store(words[i], std::memory_order_relaxed);
    seq_.store(seq + 2, std::memory_order_release);
  }

  /// Any thread: copies the newest value into `out` and returns true, or returns false (leaving
  /// `out` alone) when a write was under way.
  bool tryLoad(T& out) const {
    const std::uint64_t before = seq_.load(std::memory_order_acquire);
    if (before & 1) return false;
    Words words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = words_[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) != before) return false;
    std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));  // trivially copyable
    return true;
  }

 private:
  using Words = std::array<std::uint64_t, (sizeof(T) + 7) / 8>;
  std::atomic<std::uint64_t> seq_{0};
  std::array<std::atomic<std::uint64_t>, (sizeof(T) + 7) / 8> words_{};
};

}  // namespace ostinel
