/*
 * Polls /proc until a task reaches a wanted state. Both public waits hand a lambda to one polling
 * loop, which runs it about once a millisecond until it holds or the patience ends. Each try opens
 * the /proc file anew, so it sees the kernel's current answer.
 */
#include "support/task_state.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace test_support {
namespace {

template <typename Condition>
bool AwaitCondition(Condition condition, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    if (condition()) return true;
    // Checked after the condition, so even zero patience gives one try.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(1000);
  }
}

// The signal masks of /proc/TASK/status: the task's own pending signals (SigPnd) and its
// process's (ShdPnd), one bit for each signal number from 1. False when the task is gone.
bool PendingSignals(pid_t task, std::uint64_t& own, std::uint64_t& shared) {
  std::ifstream status("/proc/" + std::to_string(task) + "/status");
  bool have_own = false, have_shared = false;
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "SigPnd:") have_own = static_cast<bool>(fields >> std::hex >> own);
    if (name == "ShdPnd:") have_shared = static_cast<bool>(fields >> std::hex >> shared);
  }
  return have_own && have_shared;
}

}  // namespace

bool AwaitWaitChannel(pid_t task, const std::string& channel, std::chrono::milliseconds patience) {
  const std::string wchan = "/proc/" + std::to_string(task) + "/wchan";
  return AwaitCondition([&] { return ReadFile(wchan).ends_with(channel); }, patience);
}

bool AwaitSignalTaken(pid_t task, int signal_number, std::chrono::milliseconds patience) {
  // Signal n is bit n - 1: 15 gives 1 << 14, or 0x4000. The signal must be sent before this call,
  // since one not yet sent also reads as not pending.
  const std::uint64_t bit = std::uint64_t{1} << (signal_number - 1);
  return AwaitCondition(
      [&] {
        std::uint64_t own = 0, shared = 0;
        return PendingSignals(task, own, shared) && ((own | shared) & bit) == 0;
      },
      patience);
}

}  // namespace test_support
