#pragma once

// The embedded engine's own Firebird root for this user: a folder only the user can enter, with
// a firebird.conf that takes the settings the user's client reads and forces ServerMode = Super,
// and a lock folder of the user's own. A Super engine takes the database file's OS lock for
// itself, so no other engine (a server, isql-fb, another user's Tarvelo) opens the file beside
// it, whichever lock folder that one uses; and Firebird's shared lock folder (/tmp/firebird,
// firebird:firebird 0770 once a server ran) is never needed.

#include <string>

namespace engine_root {

// The configuration file the user's client reads: $FIREBIRD/firebird.conf when FIREBIRD is set,
// else the system's.
std::string ClientConfiguration();

// What the root's firebird.conf holds: the first value of a key wins, so ServerMode comes before
// the included file. A configuration that is missing, or whose name the file format cannot
// carry, is left out, as the client itself would do without it.
std::string ConfigurationText(const std::string& clientConfiguration);

// What FIREBIRD and FIREBIRD_LOCK name for an engine run on the user's behalf.
struct Folders {
    std::string root;
    std::string lock;
};

// Makes or checks the root under `base`. Empty on success, else a Portuguese reason that says
// what to do.
std::string Make(const std::string& base, const std::string& clientConfiguration, Folders& out);

// Makes or checks the root under `base` and points FIREBIRD and FIREBIRD_LOCK of this process at
// it. Empty on success, else a Portuguese reason that says what to do.
std::string Prepare(const std::string& base, const std::string& clientConfiguration);

// Makes or checks the user's root in BaseFolder(); when someone else holds that folder (or it is
// a link, a file, or open to others), in a fresh folder of the user's own beside it, named after
// this process and removed by a later run once the process is gone. Empty on success, else a
// Portuguese reason.
std::string MakeForUser(const std::string& clientConfiguration, Folders& out);

// MakeForUser, then FIREBIRD and FIREBIRD_LOCK of this process pointed at the root.
std::string PrepareForUser(const std::string& clientConfiguration);

// A Portuguese warning when the client configuration exists but is left out of the root because
// its name cannot be written in the configuration format safely; empty otherwise.
std::string Warning(const std::string& clientConfiguration);

// The folder to make the root in: $XDG_RUNTIME_DIR/tarvelo-firebird when that folder is the
// user's own and closed to others, else /tmp/tarvelo-firebird-UID.
std::string BaseFolder();

} // namespace engine_root
