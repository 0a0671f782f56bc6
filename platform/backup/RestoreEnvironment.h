#pragma once

#include <string>
#include <vector>

namespace backup {

// The environment gbak and the Firebird engine it loads run with ("NAME=value" entries): this
// process's, with the user's own engine folders, made once a run. Throws Failure when those
// cannot be made.
const std::vector<std::string>& RestoreEnvironment();

} // namespace backup
