#include "engine/input/command_hand_over.h"

#include <utility>

namespace ostinel {

struct CommandHandOver::Shared {
  std::mutex mutex;
  std::deque<Command> waiting;  // at most maxCommandsWaiting
  bool posted = false;          // a drain is queued on the main thread
  bool closed = false;          // nothing more reaches the callback
  std::function<void(Command)> onCommand;
};

CommandHandOver::CommandHandOver(std::shared_ptr<MainThread> main, std::function<void(Command)> onCommand)
    : main_(std::move(main)), shared_(std::make_shared<Shared>()) {
  shared_->onCommand = std::move(onCommand);
}

CommandHandOver::~CommandHandOver() { close(); }

void CommandHandOver::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->waiting.clear();
}

bool CommandHandOver::push(Command command) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed || shared_->waiting.size() >= maxCommandsWaiting) return false;
    shared_->waiting.push_back(std::move(command));
    if (std::exchange(shared_->posted, true)) return true;
  }
  main_->post([shared = shared_] {
    std::deque<Command> batch;
    {
      std::lock_guard lock(shared->mutex);
      shared->posted = false;
      batch.swap(shared->waiting);
    }
    for (Command& c : batch) {
      std::function<void(Command)> onCommand;
      {
        // A command may end the control (the window closing): the rest of the batch goes with it.
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return;
        onCommand = shared->onCommand;
      }
      onCommand(std::move(c));
    }
  });
  return true;
}

}  // namespace ostinel
