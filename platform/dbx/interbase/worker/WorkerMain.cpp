// tarvelo-fbworker: the Firebird client library, and with it the embedded engine, in a process of
// its own. The driver plugin starts it and speaks to it over descriptor 3; whatever the engine
// does with a damaged database file, the program that asked survives it.

#include "EngineRoot.h"
#include "FbClient.h"
#include "FbSession.h"
#include "StoreRoute.h"
#include "WorkerProtocol.h"

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using worker::BatchEnd;
using worker::Outcome;
using worker::Reader;
using worker::Request;
using worker::Writer;

class Worker {
public:
    explicit Worker(int channel) : channel_(channel) {}

    // Answers requests until the plugin closes the channel.
    int Run() {
        std::string message;
        for (;;) {
            try {
                if (worker::Receive(channel_, message) != worker::Received::Message)
                    break;
            } catch (const worker::ProtocolError&) {
                return 2;
            }
            reply_.Clear();
            try {
                Answer(Reader(message));
            } catch (const worker::ProtocolError&) {
                return 2;
            } catch (const std::bad_alloc&) {
                Fail("Out of memory");
            } catch (const std::exception& e) {
                Fail(e.what());
            }
            if (channelGone_)
                break;
            if (answered_) {
                answered_ = false;
                continue;
            }
            if (reply_.Size() > worker::kMaxMessageBytes)
                Fail("Answer too long for the channel");
            if (!worker::Send(channel_, reply_.Bytes()))
                break;
        }
        // Cursors before the attachments they run on; the client library ends its engine
        // itself when the process exits.
        cursors_.clear();
        sessions_.clear();
        return 0;
    }

private:
    struct OpenCursor {
        std::uint32_t session;
        FbCursor cursor;
    };

    void Fail(const char* reason) {
        reply_.Clear();
        reply_.Put(Outcome::Failed);
        reply_.PutText(reason);
    }

    void Answer(Reader request) {
        switch (request.Get<Request>()) {
        case Request::Load:
            Load(request);
            break;
        case Request::Connect:
            Connect(request);
            break;
        case Request::Disconnect:
            Disconnect(request);
            break;
        case Request::OpenCursor:
            Open(request);
            break;
        case Request::Fetch:
            Fetch(request);
            break;
        case Request::CloseCursor:
            Close(request);
            break;
        case Request::Pause:
            // The stream it was meant for had ended already.
            answered_ = true;
            break;
        default:
            throw worker::ProtocolError();
        }
    }

    void Load(Reader& request) {
        std::string library(request.GetText());
        // A name with a folder in it is the program's, relative to where it was started.
        if (library.find('/') != std::string::npos)
            library = store_route::Absolute(library);
        if (!client_.Load(library.c_str()))
            return Fail("Unable to Load client library");
        reply_.Put(Outcome::Ok);
    }

    void Connect(Reader& request) {
        const std::string database(request.GetText());
        const std::string user(request.GetText());
        const std::string password(request.GetText());
        const std::string role(request.GetText());
        DbxConnectParams params{};
        params.database = database.c_str();
        params.userName = user.c_str();
        params.password = password.c_str();
        params.roleName = role.c_str();
        params.sqlDialect = request.Get<std::int32_t>();
        params.isolation = request.Get<std::int32_t>();
        params.waitOnLocks = request.Get<std::int32_t>();
        params.commitRetain = request.Get<std::int32_t>();
        params.trimChar = request.Get<std::int32_t>();
        params.blobSize = request.Get<std::int32_t>();
        const std::uint32_t id = ++lastId_;
        // Said at once: from here the worker waits on that server, or again on its own engine.
        const auto route = [this](bool throughServer) {
            Writer notice;
            notice.Put(throughServer ? Outcome::ThroughServer : Outcome::OwnEngine);
            worker::Send(channel_, notice.Bytes());
        };
        auto session = std::make_unique<FbSession>(client_, params, route);
        const bool served = session->Served();
        sessions_.emplace(id, std::move(session));
        reply_.Put(Outcome::Ok);
        reply_.Put(id);
        reply_.Put(static_cast<std::uint8_t>(served));
    }

    void Disconnect(Reader& request) {
        const auto id = request.Get<std::uint32_t>();
        for (auto it = cursors_.begin(); it != cursors_.end();)
            it = it->second->session == id ? cursors_.erase(it) : std::next(it);
        sessions_.erase(id);
        reply_.Put(Outcome::Ok);
    }

    void Open(Reader& request) {
        const auto session = request.Get<std::uint32_t>();
        const std::string_view sql = request.GetText();
        const auto found = sessions_.find(session);
        if (found == sessions_.end())
            throw worker::ProtocolError();
        auto cursor =
            std::make_unique<OpenCursor>(OpenCursor{session, found->second->OpenCursor(sql)});
        const std::uint32_t id = ++lastId_;
        reply_.Put(Outcome::Ok);
        reply_.Put(id);
        const int count = cursor->cursor.ColumnCount();
        reply_.Put(static_cast<std::uint32_t>(count));
        for (int column = 0; column < count; ++column) {
            reply_.PutText(cursor->cursor.ColumnName(column));
            worker::PutLayout(reply_, cursor->cursor.Layout(column));
        }
        cursors_.emplace(id, std::move(cursor));
    }

    // Batch after batch until the result ends or the plugin asks for a pause: the socket's
    // buffer holds the worker back while the plugin is busy.
    void Fetch(Reader& request) {
        FbCursor& cursor = Cursor(request.Get<std::uint32_t>());
        paused_ = false;
        for (;;) {
            reply_.Clear();
            const BatchEnd end = Batch(cursor, paused_ ? 0 : worker::kBatchBytes);
            if (!worker::Send(channel_, reply_.Bytes())) {
                channelGone_ = true;
                break;
            }
            if (end != BatchEnd::More)
                break;
            paused_ = PauseAsked();
        }
        paused_ = false;
        answered_ = true;
    }

    // Whether the plugin has asked, since the last batch, for the stream to pause. Nothing else
    // may come while a stream runs.
    bool PauseAsked() {
        pollfd entry{channel_, POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0)
            return false;
        std::string message;
        switch (worker::Receive(channel_, message)) {
        case worker::Received::Message:
            break;
        case worker::Received::Closed:
        case worker::Received::GaveUp:
            channelGone_ = true;
            return true;
        }
        if (Reader(message).Get<Request>() != Request::Pause)
            throw worker::ProtocolError();
        return true;
    }

    // As many rows as fit in `bytes`; a failure ends the batch after the rows read before it.
    // With no room, the batch is the pause's: no rows.
    BatchEnd Batch(FbCursor& cursor, std::size_t bytes) {
        reply_.Put(Outcome::Ok);
        const std::size_t countAt = reply_.Size();
        reply_.Put(std::uint32_t{0});
        const std::size_t endAt = reply_.Size();
        reply_.Put(BatchEnd::More);
        if (bytes == 0) {
            reply_.PutAt(endAt, BatchEnd::Paused);
            return BatchEnd::Paused;
        }
        std::uint32_t rows = 0;
        BatchEnd end = BatchEnd::More;
        try {
            while (reply_.Size() < bytes) {
                if (!cursor.Fetch()) {
                    end = BatchEnd::Ended;
                    break;
                }
                cursor.PutRow(reply_);
                ++rows;
            }
        } catch (const FbError& e) {
            end = BatchEnd::Failed;
            reply_.PutText(e.what());
        }
        reply_.PutAt(countAt, rows);
        reply_.PutAt(endAt, end);
        return end;
    }

    void Close(Reader& request) {
        const auto found = cursors_.find(request.Get<std::uint32_t>());
        if (found == cursors_.end())
            throw worker::ProtocolError();
        const std::unique_ptr<OpenCursor> closing = std::move(found->second);
        cursors_.erase(found);
        closing->cursor.Close();
        reply_.Put(Outcome::Ok);
    }

    FbCursor& Cursor(std::uint32_t id) {
        const auto found = cursors_.find(id);
        if (found == cursors_.end())
            throw worker::ProtocolError();
        return found->second->cursor;
    }

    int channel_;
    FbClient client_;
    std::uint32_t lastId_ = 0;
    std::map<std::uint32_t, std::unique_ptr<FbSession>> sessions_;
    std::map<std::uint32_t, std::unique_ptr<OpenCursor>> cursors_;
    Writer reply_;
    // The request has been answered already (a stream of batches), or needs no answer.
    bool answered_ = false;
    // The plugin asked for the stream to pause; its next batch is the last.
    bool paused_ = false;
    // The plugin closed the channel while a stream ran.
    bool channelGone_ = false;
};

} // namespace

int main() {
    // The client library reads the login's texts in the user's character set, as it did in the
    // program that asked.
    std::setlocale(LC_ALL, "");
    // Ctrl+C in a terminal reaches the whole process group: the program decides, not the worker.
    std::signal(SIGINT, SIG_IGN);
    // Before the client library is loaded: it reads its root and lock folder once.
    const std::string configuration = engine_root::ClientConfiguration();
    if (const std::string warning = engine_root::Warning(configuration); !warning.empty())
        std::fprintf(stderr, "%s\n", warning.c_str());
    store_route::SetEmbeddedRefusal(engine_root::PrepareForUser(configuration));
    // After the user's settings are read where they were named, before the client library loads.
    store_route::LeaveWorkingFolder();
    return Worker(worker::kChannelDescriptor).Run();
}
