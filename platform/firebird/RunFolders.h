#pragma once

// Folders that live as long as the run that made them: named PREFIX-PID-XXXXXX after the process
// that made them, so that a run killed before it could remove its own (SIGKILL, a power cut) has
// its folder removed by a later run of the same user, once that process is gone.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace run_folders {

// Makes parent/PREFIX-PID-XXXXXX, mode 0700; its path, or empty with errno set.
std::string Make(const std::string& parent, const std::string& prefix);

// The process that made a folder of that name, or 0 when the name is not of that form.
pid_t RunOf(std::string_view name, std::string_view prefix);

// Removes every folder of that form in `parent` that belongs to this user, is no link, and whose
// process no longer exists. Folders of other users, and names of any other form, stay.
void RemoveStale(const std::string& parent, const std::string& prefix);

} // namespace run_folders
