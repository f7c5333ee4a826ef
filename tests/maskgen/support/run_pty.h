// A pseudo-terminal for the tests of the pauses. The test types on the master side and reads
// there what is written to the terminal; the code under test runs in a child process whose
// controlling terminal is the slave side, on its descriptors 0, 1 and 2, in the terminal's
// foreground process group. Every wait has a generous limit, so a fault fails the test instead
// of hanging it; nothing is timed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class PseudoTerminal {
 public:
  PseudoTerminal();  // output processing off, so bytes arrive as written
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0; }

  // Runs body() in a new session on the slave side; the child exits with its result.
  pid_t Start(const std::function<int()>& body);

  void Type(std::string_view keys);
  termios Mode() const;

  // A pause puts the terminal in non-canonical mode. Waits until it is in such a mode that
  // MarkPause has not marked: a pause begun since the last mark. False when the limit passed.
  bool WaitForNewPause(int limit_seconds = 60);
  // Marks the terminal's current mode; the pause's end puts the terminal's own mode back,
  // which takes the mark away again.
  void MarkPause();

  // Waits until `text` has been written to the terminal. False when the limit passed.
  bool WaitForOutput(std::string_view text, int limit_seconds = 60);

  // Waits for the child to end: its exit status, 128 + n when a signal ended it, -1 when the
  // limit passed first (it is then killed).
  int Wait(pid_t pid, int limit_seconds = 60);

  // Everything read from the master side so far.
  const std::string& output();

 private:
  void ReadAvailable();

  int master_ = -1;
  std::string slave_path_;
  std::string output_;
};

// What a shell would find after running a foreground job on the terminal.
struct TerminalJobReport {
  int exit_status = -1;
  bool mode_restored = false;  // the terminal's mode as it was before the job
  int pending_input = -1;      // bytes waiting for whatever reads the terminal next
  int stops = 0;               // times the job was stopped (Ctrl-Z) and continued
  bool mode_restored_while_stopped = true;
};

// Runs a program on the terminal the way a shell runs a job: a session leader, standing for the
// shell, waits until `typed_ahead` bytes of input are pending (typed before the program
// started), starts the program in a process group of its own and gives it the terminal (or
// not: a background job), continues it whenever it is stopped (in the foreground as `fg` does,
// or keeping the terminal for itself as `bg` does), waits for it and reports. The
// program's environment is the test's with `environment` applied: NAME=value sets, a bare NAME
// removes.
class TerminalJob {
 public:
  TerminalJob(PseudoTerminal& terminal, const std::vector<std::string>& argv,
              const std::string& working_dir, int typed_ahead = 0, bool background = false,
              const std::vector<std::string>& environment = {},
              bool continue_in_background = false);
  ~TerminalJob();
  // False when the session did not report within the limit.
  bool Finish(TerminalJobReport& report, int limit_seconds = 60);
  // True once the job has ended and its report waits to be read by Finish; waits at most the
  // given time for it.
  bool Ended(int limit_milliseconds = 0) const;

 private:
  PseudoTerminal& terminal_;
  pid_t session_ = -1;
  int report_fd_ = -1;
};

// Waits for any child process to end, with a limit: as PseudoTerminal::Wait.
int WaitForExit(pid_t pid, int limit_seconds = 60);

}  // namespace test_support
