#include "Runner.h"

#include "ServerPath.h"

#include <QFile>
#include <QHash>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace listar {

QString StoreIdentity(const QString& database) {
    const QByteArray name = QFile::encodeName(database);
    struct stat info {};
    if (!server_path::IsServerPath({name.constData(), static_cast<std::size_t>(name.size())}) &&
        stat(name.constData(), &info) == 0)
        return QStringLiteral("\x01%1:%2").arg(info.st_dev).arg(info.st_ino);
    return database;
}

namespace {

// Where each database's listing comes from: the same database named twice is listed once (an
// embedded engine holds its file alone) and handed over at each place.
struct Places {
    explicit Places(const QStringList& databases) {
        const auto count = static_cast<std::size_t>(databases.size());
        source.resize(count);
        lastUse.resize(count);
        QHash<QString, std::size_t> firstPlace;
        for (std::size_t i = 0; i < count; ++i) {
            const QString store = StoreIdentity(databases[static_cast<qsizetype>(i)]);
            source[i] = firstPlace.value(store, i);
            if (source[i] == i) {
                firstPlace.insert(store, i);
                listed.push_back(i);
            }
            lastUse[source[i]] = i;
        }
    }
    // The place whose listing is shown at each place, and the last place that shows it.
    std::vector<std::size_t> source, lastUse;
    // The places that are listed, in order.
    std::vector<std::size_t> listed;
};

// Threads that are joined however their scope is left.
class Workers {
public:
    Workers(std::size_t count, const std::function<void()>& work) {
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back(work);
    }
    ~Workers() {
        for (std::thread& thread : threads_)
            thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    std::vector<std::thread> threads_;
};

} // namespace

void ListInOrder(const QStringList& databases, int parallel,
                 const std::function<StoreResult(const QString&)>& list,
                 const std::function<void(const QString&, const StoreResult&)>& take) {
    const Places places(databases);
    std::vector<std::optional<StoreResult>> results(places.source.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t next = 0;
    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == places.listed.size())
                    return;
                i = places.listed[next++];
            }
            StoreResult listed = list(databases[static_cast<qsizetype>(i)]);
            {
                const std::lock_guard lock(mutex);
                results[i] = std::move(listed);
            }
            finished.notify_all();
        }
    };
    // One database, or one at a time: no thread is needed.
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(parallel), places.listed.size());
    const Workers workers(threads > 1 ? threads : 0, work);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::size_t from = places.source[i];
        if (threads <= 1 && from == i)
            results[i] = list(databases[static_cast<qsizetype>(i)]);
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return results[from].has_value(); });
        }
        // Written once, before it was signalled: read without the lock.
        take(databases[static_cast<qsizetype>(i)], *results[from]);
        if (places.lastUse[from] == i)
            results[from].reset();
    }
}

} // namespace listar
