#include "Listar.h"

#include "Login.h"
#include "Options.h"
#include "Output.h"
#include "Runner.h"
#include "StoreListing.h"

#include <QLocale>
#include <QTextStream>
#include <optional>

int RunListar(const QStringList& args, QTextStream& out, QTextStream& err) {
    using namespace listar;
    Options options;
    if (const std::optional<int> answered = ParseOptions(args, options, out, err))
        return *answered;
    const QString password = LoginPassword();
    // Qt reads the system's locale on first use; that happens here, before any thread starts,
    // and the threads only read it.
    QLocale::system();
    Output output(options.shape, out, err);
    const bool single = options.databases.size() == 1;
    // One database's records go out as they are read; several wait for their turn, in order.
    const RecordStream stream{[&](const QByteArray& records) { output.Stream(records); },
                              output.ToTerminal()};
    // A restore's progress line only when it has the terminal to itself.
    QTextStream* progress = single ? &err : nullptr;
    ListInOrder(
        options.databases, options.parallel,
        [&](const QString& database) {
            return ListStore(database, password, options.shape, progress,
                             single ? &stream : nullptr);
        },
        [&](const QString& database, const StoreResult& result) { output.Add(database, result); });
    return output.Finish();
}
