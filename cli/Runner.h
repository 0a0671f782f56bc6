#pragma once

// Several databases side by side, their outcomes in the order given.

#include "StoreListing.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace listar {

// What tells one store from another: a file on this machine by its device and inode, whatever
// the name that reaches it (./, .., a link), as the engine holds it; a server's database by its
// name.
QString StoreIdentity(const QString& database);

// Lists the databases, up to `parallel` at once, each in a thread of its own, and hands each
// result to `take` in the order given, as soon as it and those before it are done: the output's
// order does not depend on which database finishes first. The same store named twice is listed
// once and handed over at each place. One database, or one at a time, needs no thread: `list`
// runs in the caller's.
void ListInOrder(const QStringList& databases, int parallel,
                 const std::function<StoreResult(const QString&)>& list,
                 const std::function<void(const QString&, const StoreResult&)>& take);

} // namespace listar
