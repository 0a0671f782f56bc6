#include "RestoreEnvironment.h"

#include "BackupFailure.h"
#include "EngineRoot.h"

#include <QString>
#include <string_view>

extern char** environ;

namespace backup {

const std::vector<std::string>& RestoreEnvironment() {
    // The engine in gbak runs as the database worker's does: in the user's own engine folders,
    // so any user can restore, and never beside another engine on the new copy. Made once a
    // run, for every restore of it.
    struct Prepared {
        std::string refusal;
        std::vector<std::string> environment;
    };
    static const Prepared prepared = [] {
        Prepared made;
        engine_root::Folders folders;
        made.refusal = engine_root::MakeForUser(engine_root::ClientConfiguration(), folders);
        if (!made.refusal.empty())
            return made;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("FIREBIRD=") && !variable.starts_with("FIREBIRD_LOCK="))
                made.environment.emplace_back(variable);
        }
        made.environment.push_back("FIREBIRD=" + folders.root);
        made.environment.push_back("FIREBIRD_LOCK=" + folders.lock);
        return made;
    }();
    if (!prepared.refusal.empty())
        throw Failure(QString::fromStdString(prepared.refusal));
    return prepared.environment;
}

} // namespace backup
