/*
 * Turns stop signals and posted work into descriptors that one poll() can wait on. post() fills a
 * mutex-guarded queue and then bumps an eventfd; runOnce() wakes, resets that eventfd, and takes
 * and runs the queue. waitForSignal() watches the same signalfd but a separate eventfd, so
 * cancel() leaves the work loop alone. A signal read by one of the two waits is gone for the
 * other.
 */
#include "app/headless_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace ostinel {

namespace {

// Milliseconds from now until `deadline` for poll(), rounded up so that it never wakes early.
int pollTimeout(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // With 2.3 ms left this gives 3; the cap below keeps a far deadline within int.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

void drainEventFd(int fd) {
  std::uint64_t count = 0;
  // The first read returns the whole count and resets it to zero; the next fails because the
  // descriptor is non-blocking, which ends the loop.
  while (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {}
}

void signalEventFd(int fd) {
  const std::uint64_t one = 1;
  // Non-blocking: a full counter already means "wake up".
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

std::shared_ptr<HeadlessLoop> HeadlessLoop::create() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);  // a closed terminal or a service manager's hang-up: a stop like any other
  // A signalfd receives only blocked signals; unblocked, they would take their default action and
  // end the process.
  if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return nullptr;
  const int signalFd = ::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int cancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (signalFd < 0 || wakeFd < 0 || cancelFd < 0) {
    for (int fd : {signalFd, wakeFd, cancelFd})
      if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HeadlessLoop>(new HeadlessLoop(signalFd, wakeFd, cancelFd));
}

HeadlessLoop::HeadlessLoop(int signalFd, int wakeFd, int cancelFd)
    : signalFd_(signalFd), wakeFd_(wakeFd), cancelFd_(cancelFd) {}

HeadlessLoop::~HeadlessLoop() {
  ::close(signalFd_);
  ::close(wakeFd_);
  ::close(cancelFd_);
}

void HeadlessLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  signalEventFd(wakeFd_);
}

int HeadlessLoop::readSignal() {
  signalfd_siginfo info{};
  if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

int HeadlessLoop::runOnce(std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int ready = ::poll(fds, 2, pollTimeout(deadline));
  int signal = 0;
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) signal = readSignal();
  if (ready > 0 && (fds[1].revents & POLLIN) != 0) drainEventFd(wakeFd_);
  // Work posted before the drain is in the queue; later posts write the eventfd again.
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    // Swapping lets the work run unlocked, so a function may call post() without deadlock; what it
    // posts waits for the next runOnce().
    work.swap(queue_);
  }
  for (auto& fn : work) fn();
  return signal;
}

int HeadlessLoop::waitForSignal(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, pollTimeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Cancel wins over a signal that is ready too, and its eventfd is never drained, so later
    // waits also return 0.
    if (ready <= 0 || (fds[1].revents & POLLIN) != 0) return 0;
    if (const int signal = readSignal()) return signal;
  }
}

void HeadlessLoop::cancel() { signalEventFd(cancelFd_); }

}  // namespace ostinel
