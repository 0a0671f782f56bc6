// Driver plugin over the Firebird client library's InterBase-compatible C API. The library, and
// with it the embedded engine, runs in a worker process (tarvelo-fbworker, beside this plugin)
// that the driver starts when it is created; the entry points of the driver's table turn into
// requests to it. An engine that crashes or hangs on a damaged file takes only the worker along.

#include "DriverApi.h"
#include "ServerPath.h"
#include "WorkerProcess.h"
#include "WorkerProgress.h"
#include "WorkerProtocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using worker::BatchEnd;
using worker::Outcome;
using worker::Reader;
using worker::Request;
using worker::Writer;

namespace {

constexpr const char* kWorkerProgram = "tarvelo-fbworker";

bool IsLocalPath(const char* database) {
    return !server_path::IsServerPath(database);
}

constexpr const char* kEngineStopped = "O motor do Firebird parou ao ler este banco de dados; o "
                                       "arquivo pode estar danificado (";
// A worker judged stuck (see HangWatch), by the step it was stuck in.
constexpr const char* kEngineStuckOpening =
    "O motor do Firebird não conseguiu abrir este banco de "
    "dados e foi encerrado; o arquivo pode estar danificado";
// Stuck while this machine's Firebird server was asked to open the file: the server's failure.
constexpr const char* kServerStuckOpening =
    "O servidor Firebird desta máquina não respondeu ao pedido para abrir este banco de dados, e "
    "a tentativa foi encerrada; verifique o servidor (o serviço do Firebird) e tente de novo";
constexpr const char* kEngineStuckReading = "O motor do Firebird não terminou de ler este banco "
                                            "de dados e foi encerrado; o arquivo pode estar "
                                            "danificado";
constexpr const char* kEngineHung = "O motor do Firebird não terminou de fechar este banco de "
                                    "dados e foi encerrado; o arquivo pode estar danificado";
// A worker that broke the channel's rules; it is ended. Followed by what was wrong.
constexpr const char* kWorkerBrokeProtocol =
    "O programa tarvelo-fbworker, parte do Tarvelo, respondeu fora do protocolo e foi "
    "encerrado: ";

// A notice of the route a local file's opening takes, sent before the answer.
bool IsNotice(const std::string& message, Outcome kind) {
    return message.size() == 1 &&
           static_cast<std::uint8_t>(message[0]) == static_cast<std::uint8_t>(kind);
}

// A worker that could not start, or ended before it was asked to open any database: the
// installation is at fault, never a file. `ended` says how, when the program itself is there.
std::string WorkerFailure(const std::string& program, const std::string& ended) {
    std::string why = ended;
    if (access(program.c_str(), F_OK) != 0)
        why = "não foi encontrado";
    else if (access(program.c_str(), X_OK) != 0)
        why = std::string("não pode ser executado (") + std::strerror(errno) + ')';
    return "O programa auxiliar " + program + ", que abre os bancos de dados para o Tarvelo, " +
           why + ". Reinstale o pacote tarvelo.";
}

// What the driver is waiting for the worker to do; a stuck worker is named by it.
enum class Step { Loading, Opening, OpeningThroughServer, Reading, Closing };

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
    std::vector<worker::ColumnLayout> layouts;
    worker::RowShape shape;
    // The batch being read, the rows left in it, and how it ends; nothing asked for yet.
    std::string batch;
    Reader rows;
    std::uint32_t rowsLeft = 0;
    BatchEnd end = BatchEnd::Paused;
    std::string failure;
    // Batches of this cursor's stream that came while another request needed the channel.
    std::deque<std::string> held;
};

namespace {

struct Driver : DbxDriver {
    WorkerProcess worker;
    std::string lastError;
    bool outOfMemory = false;
    // Once the worker has died or hung, every later call fails with the same reason.
    std::string gone;
    // The cursor whose batches are on their way: its stream has not ended yet.
    DbxCursor* streaming = nullptr;
    std::string reply;
    // Asked to open a database yet: a worker that ends before is no engine's failure.
    bool askedToOpen = false;
    // The worker's own engine opens or holds a local file: its waits are judged by HangWatch.
    // Through a server (a remote name, or this machine's server) the network's own timeouts
    // bound them.
    bool engineWatched = false;

    ~Driver() { worker.Stop(); }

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
            try {
                Hung(kWorkerBrokeProtocol + std::string(e.what()));
            } catch (const std::bad_alloc&) {
                return Fail("Out of memory");
            }
            return 1;
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

    bool Gone(std::string reason) {
        gone = std::move(reason);
        streaming = nullptr;
        return Refuse(gone);
    }
    bool Stopped() {
        if (!askedToOpen)
            return Gone(
                WorkerFailure(WorkerPath(), "terminou sem responder (" + worker.Ending() + ')'));
        return Gone(kEngineStopped + worker.Ending() + ')');
    }
    bool Hung(std::string reason) {
        worker.Kill();
        return Gone(std::move(reason));
    }

    bool Send(const Writer& request) {
        if (!gone.empty())
            return Refuse(gone);
        return worker::Send(worker.Channel(), request.Bytes()) || Stopped();
    }

    // Receives the answer to the request sent last; false, with the reason kept, when it failed.
    // A message begun is always judged: the worker sends each one whole, at once.
    bool Receive(std::string& message, Step step) {
        const bool judged =
            step == Step::Closing ||
            (engineWatched && (step == Step::Opening || step == Step::OpeningThroughServer ||
                               step == Step::Reading));
        HangWatch watch(worker.Pid());
        bool cut = false;
        const worker::Patience patience = [&](bool midMessage) {
            cut = midMessage;
            return !(judged || midMessage) || watch.Patient();
        };
        switch (worker::Receive(worker.Channel(), message, patience)) {
        case worker::Received::GaveUp:
            if (cut)
                throw worker::ProtocolError("mensagem interrompida no meio");
            return Hung(step == Step::Opening                ? kEngineStuckOpening
                        : step == Step::OpeningThroughServer ? kServerStuckOpening
                        : step == Step::Reading              ? kEngineStuckReading
                                                             : kEngineHung);
        case worker::Received::Closed:
            return Stopped();
        case worker::Received::Message:
            break;
        }
        return true;
    }

    // The answer's outcome; its reason kept when it failed.
    bool Succeeded(const std::string& message) {
        Reader reader(message);
        const auto outcome = reader.Get<std::uint8_t>();
        if (outcome == static_cast<std::uint8_t>(Outcome::Failed))
            return Refuse(std::string(reader.GetText()));
        if (outcome != static_cast<std::uint8_t>(Outcome::Ok))
            throw worker::ProtocolError("resultado desconhecido: " + std::to_string(outcome));
        return true;
    }

    // Whether a message of a stream is its last: a failure, or a batch that says no more follow.
    static bool EndsStream(const std::string& message) {
        Reader reader(message);
        if (reader.Get<std::uint8_t>() != static_cast<std::uint8_t>(Outcome::Ok))
            return true;
        reader.Get<std::uint32_t>();
        return reader.Get<std::uint8_t>() != static_cast<std::uint8_t>(BatchEnd::More);
    }

    // A stream still running is paused, and what it sent kept for its cursor, before anything
    // else is said on the channel.
    bool SettleStream() {
        if (!streaming)
            return gone.empty() || Refuse(gone);
        DbxCursor* cursor = streaming;
        Writer pause;
        pause.Put(Request::Pause);
        if (!Send(pause))
            return false;
        for (;;) {
            std::string message;
            if (!Receive(message, Step::Reading))
                return false;
            const bool last = EndsStream(message);
            cursor->held.push_back(std::move(message));
            if (last)
                break;
        }
        streaming = nullptr;
        return true;
    }

    // One request and its answer, the answer's body left in `reply` past its outcome.
    bool Call(const Writer& request, Step step) {
        return SettleStream() && Send(request) && Receive(reply, step) && Succeeded(reply);
    }

    // Asks the worker to send the cursor's batches from where its stream stopped.
    bool StartStream(DbxCursor& cursor) {
        Writer request;
        request.Put(Request::Fetch);
        request.Put(cursor.id);
        if (!SettleStream() || !Send(request))
            return false;
        streaming = &cursor;
        return true;
    }

    // Makes the cursor's next batch the current one: one kept from before, or the next of its
    // stream, started if need be.
    bool NextBatch(DbxCursor& cursor) {
        if (!cursor.held.empty()) {
            cursor.batch = std::move(cursor.held.front());
            cursor.held.pop_front();
        } else {
            if (streaming != &cursor && !StartStream(cursor))
                return false;
            if (!Receive(cursor.batch, Step::Reading))
                return false;
            if (EndsStream(cursor.batch))
                streaming = nullptr;
        }
        if (!Succeeded(cursor.batch))
            return false;
        cursor.rows = Reader(cursor.batch);
        cursor.rows.Get<Outcome>();
        cursor.rowsLeft = cursor.rows.Get<std::uint32_t>();
        const auto end = cursor.rows.Get<std::uint8_t>();
        if (end > static_cast<std::uint8_t>(BatchEnd::Paused))
            throw worker::ProtocolError("fim de lote desconhecido: " + std::to_string(end));
        cursor.end = static_cast<BatchEnd>(end);
        // More to come: so this one holds rows, else the reading would never end.
        if (cursor.end == BatchEnd::More && cursor.rowsLeft == 0)
            throw worker::ProtocolError("lote sem linhas que anuncia outros");
        // Every row it counts is whole, so a row is taken without a check.
        if (cursor.rowsLeft > 0 &&
            (cursor.shape.bytes == 0 || cursor.rows.Left() / cursor.shape.bytes < cursor.rowsLeft))
            throw worker::ProtocolError("lote mais curto que as suas linhas");
        return true;
    }
};

// Moves to the next row of the batch at hand and reads its values.
void TakeRow(DbxCursor& cursor, DbxValue* values) noexcept {
    const char* row = cursor.rows.Here();
    cursor.rows.Skip(cursor.shape.bytes);
    --cursor.rowsLeft;
    worker::ReadRow(cursor.layouts, cursor.shape, row, values);
}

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
        // While it opens a local file the worker's engine may be the one that does the work.
        const bool watchedBefore = driver.engineWatched;
        driver.askedToOpen = true;
        driver.engineWatched = watchedBefore || IsLocalPath(params->database);
        // The worker may say that it asks this machine's server, and then that its own engine
        // took the file over: a silence is blamed on whichever it waits on.
        Step step = Step::Opening;
        bool answered = driver.SettleStream() && driver.Send(request);
        while (answered && (answered = driver.Receive(driver.reply, step))) {
            if (IsNotice(driver.reply, Outcome::ThroughServer))
                step = Step::OpeningThroughServer;
            else if (IsNotice(driver.reply, Outcome::OwnEngine))
                step = Step::Opening;
            else
                break;
        }
        if (!answered || !driver.Succeeded(driver.reply)) {
            driver.engineWatched = watchedBefore;
            return false;
        }
        Reader answer(driver.reply);
        answer.Get<Outcome>();
        const auto id = answer.Get<std::uint32_t>();
        const auto served = answer.Get<std::uint8_t>();
        if (served > 1)
            throw worker::ProtocolError();
        driver.engineWatched = watchedBefore || served == 0;
        *out = new DbxConnection{id};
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
        return driver.Call(request, Step::Closing);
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
        if (!driver.Call(request, Step::Reading))
            return false;
        Reader answer(driver.reply);
        answer.Get<Outcome>();
        auto cursor = std::make_unique<DbxCursor>();
        cursor->id = answer.Get<std::uint32_t>();
        const auto count = answer.Get<std::uint32_t>();
        for (std::uint32_t column = 0; column < count; ++column) {
            cursor->names.emplace_back(answer.GetText());
            cursor->layouts.push_back(worker::GetLayout(answer));
        }
        cursor->shape = worker::ShapeOf(cursor->layouts);
        // The rows are read while the caller sets up its fields.
        if (count > 0 && !driver.StartStream(*cursor))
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

// A row of the batches after the one at hand; apart from Fetch, so that a row of the batch at
// hand is taken without this one's room.
[[gnu::noinline]] int FetchAfterBatch(DbxDriver* self, DbxCursor* cursor, int* eof, DbxValue* row) {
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
            case BatchEnd::Paused:
                if (!driver.NextBatch(*cursor))
                    return false;
                break;
            default:
                throw worker::ProtocolError();
            }
        }
        TakeRow(*cursor, row);
        *eof = 0;
        return true;
    });
}

// The next row of the batch at hand (NextBatch made sure the batch holds them all), or of the
// batches after it.
int Fetch(DbxDriver* self, DbxCursor* cursor, int* eof, DbxValue* row) {
    if (cursor->rowsLeft > 0) {
        TakeRow(*cursor, row);
        *eof = 0;
        return 0;
    }
    return FetchAfterBatch(self, cursor, eof, row);
}

int CloseCursor(DbxDriver* self, DbxCursor* cursor) {
    const std::unique_ptr<DbxCursor> closing(cursor);
    Driver& driver = Self(self);
    return driver.Run([&] {
        Writer request;
        request.Put(Request::CloseCursor);
        request.Put(cursor->id);
        // A stream still running belongs to this cursor or another; either way it is paused
        // first, and this cursor's batches are dropped with it.
        return driver.Call(request, Step::Closing);
    });
}

void Release(DbxDriver* self) {
    delete &Self(self);
}

constexpr DbxDriverVtbl kVtbl = {LastError,  Connect, Disconnect,  OpenCursor, ColumnCount,
                                 ColumnName, Fetch,   CloseCursor, Release};

} // namespace

namespace {

// A worker started before any connection asked for one, for the first driver to take.
std::mutex aheadLock;
std::unique_ptr<WorkerProcess> ahead;

} // namespace

// Starts a worker now, so that its own start-up runs beside the program's; the first driver
// created takes it. One never taken ends with the program.
extern "C" __attribute__((visibility("default"))) int tarveloStartWorkerAhead() {
    try {
        const std::lock_guard<std::mutex> hold(aheadLock);
        if (ahead)
            return 0;
        auto worker = std::make_unique<WorkerProcess>();
        if (!worker->Start(WorkerPath()))
            return 1;
        ahead = std::move(worker);
        return 0;
    } catch (...) {
        return 1;
    }
}

extern "C" __attribute__((visibility("default"))) int
getSQLDriverINTERBASE(const char* vendorLib, const char* /*errorResourceFile*/, DbxDriver** out) {
    try {
        auto driver = std::make_unique<Driver>();
        driver->vtbl = &kVtbl;
        const std::string program = WorkerPath();
        Writer request;
        request.Put(Request::Load);
        request.PutText(vendorLib);
        bool adopted = false;
        {
            const std::lock_guard<std::mutex> hold(aheadLock);
            if (ahead) {
                driver->worker.Adopt(*ahead);
                ahead.reset();
                adopted = true;
            }
        }
        if (!adopted && !driver->worker.Start(program))
            driver->Gone(WorkerFailure(program, "não pôde ser iniciado (" +
                                                    std::string(std::strerror(errno)) + ')'));
        else if (driver->Run([&] { return driver->Call(request, Step::Loading); }) != 0 &&
                 driver->gone.empty())
            return 1; // the client library did not load: the caller says so
        // A worker that could not start or ended before it was asked to open anything: its
        // reason, given at the first call, is a clearer word than a library that did not load.
        *out = driver.release();
        return 0;
    } catch (...) {
        return 1;
    }
}
