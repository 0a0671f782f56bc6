#pragma once

// Folders that live as long as the run that made them: named PREFIX-PID-XXXXXX after the process
// that made them, so that a run killed before it could remove its own (SIGKILL, a power cut) has
// its folder removed by a later run of the same user, once that process is gone.

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace run_folders {

// A folder this user owns, no symbolic link, that nobody else may enter or change.
bool OwnAndClosed(const struct stat& info);

// Makes `name` a folder of this user's, closed to others, inside the folder `parent` (-1: an
// absolute name), or takes the one there if it is such a folder, as checked on its descriptor;
// the descriptor, or -1 with the reason in Portuguese.
int OwnFolder(int parent, const std::string& name, std::string& why);

// Makes parent/PREFIX-PID-XXXXXX, mode 0700; its path, or empty with errno set.
std::string Make(const std::string& parent, const std::string& prefix);

// The process that made a folder of that name, or 0 when the name is not of that form.
pid_t RunOf(std::string_view name, std::string_view prefix);

// Removes every folder of that form in `parent` that belongs to this user, is no link, and whose
// process no longer exists. Folders of other users, and names of any other form, stay.
void RemoveStale(const std::string& parent, const std::string& prefix);

} // namespace run_folders
