#pragma once

// Which engine serves a database name. A local file goes through the Firebird server of this
// machine when one listens on the client's port (a socket of root's or of the firebird user's,
// nobody else's), so that a server is never locked out of a store's file; Tarvelo's own
// embedded engine serves it when there is none or the server cannot open the file. Remote names
// (server:path, server/port:path) go as they are.

#include "FbHandles.h"

#include <functional>
#include <string>

namespace store_route {

// Why the embedded engine cannot serve (its root could not be made); empty when it can.
void SetEmbeddedRefusal(std::string reason);

// True for a path on this machine: anything that names no server.
bool IsLocal(const char* database);

// Remembers the working folder and moves to /: the engine takes a file in its working folder
// named like a library it loads (ICU) for that library, and the folder may be anyone's.
void LeaveWorkingFolder();

// The local path made absolute against the folder the worker was started in.
std::string Absolute(const std::string& path);

// Attaches with the connection's parameter block, by the route above. `route` is told when a
// local file is asked of this machine's server (true), and when the own engine takes it over
// after that (false); `served` tells whether the attachment is a server's.
FbAttachment Attach(const FbClient& client, const char* database, const std::string& dpb,
                    const std::function<void(bool)>& route, bool& served);

// The Portuguese reason put above the server's own line when it refuses the login.
extern const char* const kLoginRefused;
// The same when it refuses the secure login (Srp) itself: a server that wants the legacy one.
extern const char* const kSecureLoginRefused;

} // namespace store_route
