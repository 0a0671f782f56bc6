#pragma once

// The folders of the restores under way, known to a signal handler: when SIGINT, SIGTERM or
// SIGHUP arrive, each registered gbak is stopped and each folder removed, and the process ends
// by that signal (status 130 for SIGINT in a shell). The handler is installed while at least one
// folder is registered; a signal the caller ignores (nohup) stays ignored.

#include <csignal>
#include <string>
#include <sys/types.h>

namespace backup {

// As many restores at once as tarvelo-listar lists databases at once.
inline constexpr int kMostRestoresAtOnce = 64;

// Blocks the handled signals in this thread while it lives.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

namespace cleanup {

// With the signals held in this thread: a slot for `folder`, or -1 when every slot is taken.
int Register(const std::string& folder);

// With the signals held in this thread: the slot freed, its folder no longer the handler's.
void Release(int slot);

// gbak's process in the slot, from the moment it exists (with the signals held).
void SetRestorer(int slot, pid_t pid);

// Takes gbak's process id from the slot: the caller then signals and reaps it. 0 when the
// handler took it first (the process is ending).
pid_t TakeRestorer(int slot);

// The columns of a line now shown on standard error (a terminal), blanked by the handler before
// the process ends; 0 for none.
void SetShownColumns(int columns);
int ShownColumns();
inline constexpr int kMaxColumns = 200;

} // namespace cleanup

} // namespace backup
