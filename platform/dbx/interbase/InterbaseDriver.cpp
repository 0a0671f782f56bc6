// Driver plugin over the Firebird client library's InterBase-compatible C API. The library, and
// with it the embedded engine, runs in a worker process (tarvelo-fbworker, beside this plugin)
// that the driver starts when it is created; the entry points of the driver's table turn into
// requests to it. An engine that crashes or hangs on a damaged file takes only the worker along.

#include "DriverApi.h"
#include "WorkerProcess.h"
#include "WorkerProtocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

using worker::BatchEnd;
using worker::Outcome;
using worker::Reader;
using worker::Request;
using worker::Writer;

namespace {

constexpr const char* kWorkerProgram = "tarvelo-fbworker";

// How long a worker that has answered may take to close a result, detach or end before it is
// killed: the engine can hang there on a damaged file, and nobody should wait on it. Under
// valgrind (memory checks of the program and its worker) everything runs some fifty times
// slower, and so may this.
int ClosingBoundMs() {
    constexpr int kBoundMs = 5000;
#if __has_include(<valgrind/valgrind.h>)
    if (RUNNING_ON_VALGRIND)
        return kBoundMs * 50;
#endif
    return kBoundMs;
}
const int kClosingBoundMs = ClosingBoundMs();

// Opening a file on this machine takes the engine well under a second; on some damaged files it
// never returns. A server's network has timeouts of its own, so only local files are bounded.
const int kLocalOpeningBoundMs = 3 * kClosingBoundMs;

bool IsLocalPath(const char* database) {
    return database[0] == '/' || std::strchr(database, ':') == nullptr;
}

constexpr const char* kEngineStopped = "O motor do Firebird parou ao ler este banco de dados; o "
                                       "arquivo pode estar danificado (";
constexpr const char* kEngineHung = "O motor do Firebird não terminou de fechar este banco de "
                                    "dados e foi encerrado; o arquivo pode estar danificado";
constexpr const char* kEngineStuckOpening =
    "O motor do Firebird não conseguiu abrir este banco de "
    "dados e foi encerrado; o arquivo pode estar danificado";

// The worker's program, in this plugin's own folder.
std::string WorkerPath() {
    Dl_info info{};
    std::string folder;
    if (dladdr(reinterpret_cast<void*>(&WorkerPath), &info) && info.dli_fname)
        folder = info.dli_fname;
    const auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + '/' + kWorkerProgram;
}

} // namespace

struct DbxConnection {
    std::uint32_t id;
};

struct DbxCursor {
    std::uint32_t id = 0;
    std::vector<std::string> names;
    // The batch being read, the rows left in it, and how it ends.
    std::string batch;
    Reader rows;
    std::uint32_t rowsLeft = 0;
    BatchEnd end = BatchEnd::More;
    std::string failure;
    // The next batch, when it arrived while another request needed the channel.
    std::string ahead;
    bool hasAhead = false;
    // The current row's values; texts point into `batch`.
    std::vector<DbxValue> current;
};

namespace {

struct Driver : DbxDriver {
    WorkerProcess worker;
    std::string lastError;
    bool outOfMemory = false;
    // Once the worker has died or hung, every later call fails with the same reason.
    std::string gone;
    // The cursor whose next batch has been asked for and not yet received.
    DbxCursor* readingAhead = nullptr;
    std::string reply;

    ~Driver() { worker.Stop(kClosingBoundMs); }

    int Fail(const std::string& message) noexcept {
        try {
            lastError = message;
            outOfMemory = false;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        return 1;
    }
    bool Refuse(const std::string& message) noexcept {
        Fail(message);
        return false;
    }

    // Runs one piece of work and keeps the reason when it fails: no C++ exception crosses the C
    // boundary.
    template <typename Work> int Run(Work&& work) noexcept {
        try {
            return work() ? 0 : 1;
        } catch (const std::bad_alloc&) {
            return Fail("Out of memory");
        } catch (const worker::ProtocolError& e) {
            // A worker that speaks nonsense is one that no longer works.
            Hung(e.what());
            return 1;
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

    bool Gone(std::string reason) {
        gone = std::move(reason);
        readingAhead = nullptr;
        return Refuse(gone);
    }
    bool Stopped() { return Gone(kEngineStopped + worker.Ending(kClosingBoundMs) + ')'); }
    bool Hung(const char* reason = kEngineHung) {
        worker.Kill();
        return Gone(reason);
    }

    bool Send(const Writer& request) {
        if (!gone.empty())
            return Refuse(gone);
        return worker::Send(worker.Channel(), request.Bytes()) || Stopped();
    }

    // Receives the answer to the request sent last; false, with the reason kept, when it failed.
    bool Receive(std::string& message, int timeoutMs = -1, const char* hung = kEngineHung) {
        switch (worker::Receive(worker.Channel(), message, timeoutMs)) {
        case worker::Received::TimedOut:
            return Hung(hung);
        case worker::Received::Closed:
            return Stopped();
        case worker::Received::Message:
            break;
        }
        return Succeeded(message);
    }

    bool Succeeded(const std::string& message) {
        Reader reader(message);
        if (reader.Get<Outcome>() == Outcome::Failed)
            return Refuse(std::string(reader.GetText()));
        return true;
    }

    // A batch asked for ahead is taken in before anything else is said on the channel.
    bool SettleReadAhead() {
        if (!readingAhead)
            return gone.empty() || Refuse(gone);
        DbxCursor* cursor = readingAhead;
        readingAhead = nullptr;
        if (worker::Receive(worker.Channel(), cursor->ahead) != worker::Received::Message)
            return Stopped();
        cursor->hasAhead = true;
        return true;
    }

    // One request and its answer, the answer's body left in `reply` past its outcome.
    bool Call(const Writer& request, int timeoutMs = -1, const char* hung = kEngineHung) {
        return SettleReadAhead() && Send(request) && Receive(reply, timeoutMs, hung);
    }

    bool AskForBatch(DbxCursor& cursor) {
        Writer request;
        request.Put(Request::Fetch);
        request.Put(cursor.id);
        if (!SettleReadAhead() || !Send(request))
            return false;
        readingAhead = &cursor;
        return true;
    }

    // Makes the cursor's next batch the current one, asking the worker for it if need be, and
    // asks for the one after it at once, so the worker reads on while this batch is used.
    bool NextBatch(DbxCursor& cursor) {
        if (cursor.hasAhead) {
            cursor.batch.swap(cursor.ahead);
            cursor.hasAhead = false;
            if (!Succeeded(cursor.batch))
                return false;
        } else {
            if (readingAhead != &cursor && !AskForBatch(cursor))
                return false;
            readingAhead = nullptr;
            if (!Receive(cursor.batch))
                return false;
        }
        cursor.rows = Reader(cursor.batch);
        cursor.rows.Get<Outcome>();
        cursor.rowsLeft = cursor.rows.Get<std::uint32_t>();
        cursor.end = cursor.rows.Get<BatchEnd>();
        if (cursor.end == BatchEnd::More)
            return AskForBatch(cursor);
        return true;
    }
};

Driver& Self(DbxDriver* driver) {
    return *static_cast<Driver*>(driver);
}

const char* LastError(DbxDriver* self) {
    const Driver& driver = Self(self);
    return driver.outOfMemory ? "Out of memory" : driver.lastError.c_str();
}

int Connect(DbxDriver* self, const DbxConnectParams* params, DbxConnection** out) {
    Driver& driver = Self(self);
    return driver.Run([&] {
        Writer request;
        request.Put(Request::Connect);
        for (const char* text :
             {params->database, params->userName, params->password, params->roleName})
            request.PutText(text);
        for (const int number : {params->sqlDialect, params->isolation, params->waitOnLocks,
                                 params->commitRetain, params->trimChar, params->blobSize})
            request.Put(static_cast<std::int32_t>(number));
        const bool local = IsLocalPath(params->database);
        if (!driver.Call(request, local ? kLocalOpeningBoundMs : -1, kEngineStuckOpening))
            return false;
        Reader answer(driver.reply);
        answer.Get<Outcome>();
        *out = new DbxConnection{answer.Get<std::uint32_t>()};
        return true;
    });
}

void Disconnect(DbxDriver* self, DbxConnection* connection) {
    const std::unique_ptr<DbxConnection> closing(connection);
    Driver& driver = Self(self);
    // The table gives a failure to detach no way back; a worker that hangs here is killed.
    driver.Run([&] {
        Writer request;
        request.Put(Request::Disconnect);
        request.Put(connection->id);
        return driver.Call(request, kClosingBoundMs);
    });
}

int OpenCursor(DbxDriver* self, DbxConnection* connection, const char* sql, size_t sqlLength,
               DbxCursor** out) {
    Driver& driver = Self(self);
    return driver.Run([&] {
        Writer request;
        request.Put(Request::OpenCursor);
        request.Put(connection->id);
        request.PutText({sql, sqlLength});
        if (!driver.Call(request))
            return false;
        Reader answer(driver.reply);
        answer.Get<Outcome>();
        auto cursor = std::make_unique<DbxCursor>();
        cursor->id = answer.Get<std::uint32_t>();
        const auto count = answer.Get<std::uint32_t>();
        for (std::uint32_t column = 0; column < count; ++column)
            cursor->names.emplace_back(answer.GetText());
        cursor->current.resize(count);
        // The first batch is read while the caller sets up its fields.
        if (count > 0 && !driver.AskForBatch(*cursor))
            return false;
        if (count == 0)
            cursor->end = BatchEnd::Ended;
        *out = cursor.release();
        return true;
    });
}

int ColumnCount(DbxCursor* cursor) {
    return static_cast<int>(cursor->names.size());
}

const char* ColumnName(DbxCursor* cursor, int column) {
    if (column < 0 || column >= ColumnCount(cursor))
        return "";
    return cursor->names[static_cast<std::size_t>(column)].c_str();
}

int Fetch(DbxDriver* self, DbxCursor* cursor, int* eof) {
    Driver& driver = Self(self);
    return driver.Run([&] {
        while (cursor->rowsLeft == 0) {
            switch (cursor->end) {
            case BatchEnd::Ended:
                *eof = 1;
                return true;
            case BatchEnd::Failed:
                if (cursor->failure.empty())
                    cursor->failure = cursor->rows.GetText();
                return driver.Refuse(cursor->failure);
            case BatchEnd::More:
                if (!driver.NextBatch(*cursor))
                    return false;
                break;
            }
        }
        for (DbxValue& value : cursor->current)
            worker::GetValue(cursor->rows, value);
        --cursor->rowsLeft;
        *eof = 0;
        return true;
    });
}

void Value(DbxCursor* cursor, int column, DbxValue* out) {
    *out = cursor->current[static_cast<std::size_t>(column)];
}

int CloseCursor(DbxDriver* self, DbxCursor* cursor) {
    const std::unique_ptr<DbxCursor> closing(cursor);
    Driver& driver = Self(self);
    return driver.Run([&] {
        Writer request;
        request.Put(Request::CloseCursor);
        request.Put(cursor->id);
        // A batch still on its way belongs to this cursor or another; either way it is taken in
        // first, and this cursor's is dropped with it.
        return driver.Call(request, kClosingBoundMs);
    });
}

void Release(DbxDriver* self) {
    delete &Self(self);
}

constexpr DbxDriverVtbl kVtbl = {LastError,  Connect, Disconnect, OpenCursor,  ColumnCount,
                                 ColumnName, Fetch,   Value,      CloseCursor, Release};

} // namespace

namespace {

// Why the worker program gave no answer: it is missing, cannot run, or ended at once.
std::string WorkerFailure(const std::string& program, WorkerProcess& worker, bool started) {
    std::string why;
    if (access(program.c_str(), F_OK) != 0)
        why = "não foi encontrado";
    else if (access(program.c_str(), X_OK) != 0)
        why = std::string("não pode ser executado (") + std::strerror(errno) + ')';
    else if (!started)
        why = "não pôde ser iniciado";
    else
        why = "terminou sem responder (" + worker.Ending(kClosingBoundMs) + ')';
    return "O programa auxiliar " + program + ", que abre os bancos de dados para o Tarvelo, " +
           why + ". Reinstale o pacote tarvelo.";
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
getSQLDriverINTERBASE(const char* vendorLib, const char* /*errorResourceFile*/, DbxDriver** out) {
    try {
        auto driver = std::make_unique<Driver>();
        driver->vtbl = &kVtbl;
        const std::string program = WorkerPath();
        const bool started = driver->worker.Start(program);
        Writer request;
        request.Put(Request::Load);
        request.PutText(vendorLib);
        if (started && driver->Call(request)) {
            *out = driver.release();
            return 0;
        }
        // The worker answered: the client library could not be loaded.
        if (started && driver->gone.empty())
            return 1;
        // No worker to answer is no fault of the client library: the driver says so itself when
        // asked to connect.
        driver->gone = WorkerFailure(program, driver->worker, started);
        *out = driver.release();
        return 0;
    } catch (...) {
        return 1;
    }
}
