// A worker that misbehaves on its channel the way TARVELO_FAKE_WORKER says; a test puts it, named
// tarvelo-fbworker, beside a copy of the driver plugin. It answers loading, opening (any name) and
// the statement (one text column) as the real worker does, then, when the rows are asked for:
//   huge         announces a message of 0xFFFFFFF0 bytes and stays silent
//   cut          sends part of a message and stays silent
//   unknown-end  sends a batch with no rows and an end code that does not exist
//   short-batch  sends a batch that counts two rows and holds one
//   silent       sends a batch of one row that announces more, then never says anything again,
//                asleep
// and crash-at-load dies of SIGSEGV when asked to load the client library. Silent means blocked
// without using any CPU, as the engine hangs on some damaged files.

#include "WorkerProtocol.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using worker::BatchEnd;
using worker::Outcome;
using worker::Reader;
using worker::Request;
using worker::Writer;

[[noreturn]] void SilentForever() {
    for (;;)
        pause();
}

void Raw(const void* bytes, std::size_t size) {
    if (write(worker::kChannelDescriptor, bytes, size) != static_cast<ssize_t>(size))
        std::_Exit(3);
}

} // namespace

int main() {
    const char* chosen = std::getenv("TARVELO_FAKE_WORKER");
    const std::string mode = chosen ? chosen : "";
    const int channel = worker::kChannelDescriptor;
    std::string message;
    while (worker::Receive(channel, message) == worker::Received::Message) {
        Reader request(message);
        Writer reply;
        switch (request.Get<Request>()) {
        case Request::Load:
            if (mode == "crash-at-load") {
                std::signal(SIGSEGV, SIG_DFL);
                std::raise(SIGSEGV);
            }
            reply.Put(Outcome::Ok);
            break;
        case Request::Connect:
            reply.Put(Outcome::Ok);
            reply.Put(std::uint32_t{1});
            reply.Put(std::uint8_t{0}); // its own engine, as for a local file
            break;
        case Request::OpenCursor:
            reply.Put(Outcome::Ok);
            reply.Put(std::uint32_t{2});
            reply.Put(std::uint32_t{1});
            reply.PutText("PDV");
            worker::PutLayout(reply, {worker::ColumnKind::Varying, 0, 4});
            break;
        case Request::Fetch:
            if (mode == "huge") {
                const std::uint32_t length = 0xFFFFFFF0;
                Raw(&length, sizeof length);
                SilentForever();
            }
            if (mode == "cut") {
                const std::uint32_t length = 100;
                Raw(&length, sizeof length);
                Raw("\0\1\0\0\0", 5);
                SilentForever();
            }
            reply.Put(Outcome::Ok);
            if (mode == "unknown-end") {
                reply.Put(std::uint32_t{0});
                reply.Put(std::uint8_t{9});
                break;
            }
            // One row (its null indicator, then the text's length and bytes); then silent, or
            // the result's end.
            reply.Put(std::uint32_t{mode == "short-batch" ? 2U : 1U});
            reply.Put(mode == "silent" ? BatchEnd::More : BatchEnd::Ended);
            reply.Put(std::int16_t{0});
            reply.Put(std::uint16_t{4});
            reply.PutBytes("0001", 4);
            if (mode == "silent") {
                if (!worker::Send(channel, reply.Bytes()))
                    return 3;
                SilentForever();
            }
            break;
        case Request::Pause:
            // The one-batch stream has ended already.
            continue;
        case Request::CloseCursor:
        case Request::Disconnect:
            reply.Put(Outcome::Ok);
            break;
        }
        if (!worker::Send(channel, reply.Bytes()))
            break;
    }
    return 0;
}
