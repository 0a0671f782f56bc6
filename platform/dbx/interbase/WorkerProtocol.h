// What the driver plugin and its Firebird worker process say to each other over a socket pair.
// A message is a 32-bit length and that many bytes; its first byte is the request (plugin to
// worker) or the outcome (worker to plugin). Both ends run on one machine, so numbers travel in
// the machine's own byte order.
//
//   Load        vendor library name               -> Ok | Failed text
//   Connect     the connection's parameters       -> Ok connection id, served | Failed text
//   Disconnect  connection id                     -> Ok
//   OpenCursor  connection id, statement           -> Ok cursor id, column names | Failed text
//   Fetch       cursor id                         -> Ok row count, batch end, rows [, text]
//   CloseCursor cursor id                         -> Ok | Failed text
//
// `served` is 1 when a Firebird server works for the connection (the worker only waits on the
// network), 0 when the worker's own embedded engine opened the file. While it opens a local
// file, the worker first says ThroughServer, alone, when it asks this machine's server: until
// the answer it waits on that server, not on its own engine; and OwnEngine, alone, when its own
// engine takes the file over after that server could not open it. Rows come in batches; a
// batch's end says whether more follow (then it holds at least one row), the result ended, or
// reading the next row failed (the reason then follows the rows). Closing the channel ends the
// worker.
#pragma once

#include "DriverApi.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace worker {

enum class Request : std::uint8_t { Load = 1, Connect, Disconnect, OpenCursor, Fetch, CloseCursor };
enum class Outcome : std::uint8_t { Ok = 0, Failed = 1, ThroughServer = 2, OwnEngine = 3 };
enum class BatchEnd : std::uint8_t { More = 0, Ended = 1, Failed = 2 };

// A batch is cut once it holds this much, so rows flow while the next ones are read.
constexpr std::size_t kBatchBytes = 64 * 1024;

// The longest message either end accepts. The longest the worker sends is a batch: kBatchBytes and
// the row that crossed it, and a row is at most the engine's 64 KiB output message plus a few bytes
// of type and length per column; column names (a few thousand of 32 bytes at most) and error texts
// are smaller still. A request carries a statement (the client library takes at most 64 KiB) or a
// path and a login. 8 MiB holds all of them many times over and is harmless to allocate; a length
// above it is never allocated, it is a broken or hostile other end.
constexpr std::uint32_t kMaxMessageBytes = 8 * 1024 * 1024;

// The channel is the worker's descriptor 3.
constexpr int kChannelDescriptor = 3;

// A message that breaks the protocol (too long, cut short, a code that does not exist, fields that
// do not parse): the other end is not who it should be. The text says what was wrong.
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const std::string& what = "mensagem malformada")
        : std::runtime_error(what) {}
};

class Writer {
public:
    template <typename T> void Put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void PutText(std::string_view text) {
        Put(static_cast<std::uint32_t>(text.size()));
        bytes_.append(text);
    }
    // Overwrites a value put earlier, at its offset.
    template <typename T> void PutAt(std::size_t offset, T value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }
    std::size_t Size() const { return bytes_.size(); }
    const std::string& Bytes() const { return bytes_; }
    void Clear() { bytes_.clear(); }

private:
    std::string bytes_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes = {}) : rest_(bytes) {}
    template <typename T> T Get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, Take(sizeof value), sizeof value);
        return value;
    }
    // The text stays in the message's buffer.
    std::string_view GetText() {
        const auto length = Get<std::uint32_t>();
        return {Take(length), length};
    }
    bool AtEnd() const { return rest_.empty(); }

private:
    const char* Take(std::size_t count) {
        if (count > rest_.size())
            throw ProtocolError();
        const char* taken = rest_.data();
        rest_.remove_prefix(count);
        return taken;
    }
    std::string_view rest_;
};

void PutValue(Writer& writer, const DbxValue& value);
// The value's text points into the reader's buffer.
void GetValue(Reader& reader, DbxValue& value);

// Sends one whole message; false when the other end is gone. One above kMaxMessageBytes throws
// ProtocolError.
bool Send(int channel, const std::string& message);

// Asked each time the channel has stayed silent for a slice of kSilenceSliceMs: whether to go on
// waiting. `midMessage` is true once part of the message has come.
using Patience = std::function<bool(bool midMessage)>;
constexpr int kSilenceSliceMs = 500;

enum class Received { Message, Closed, GaveUp };
// Waits for one whole message; without patience, for as long as it takes. A length above
// kMaxMessageBytes, or a channel closed in the middle of a message, throws ProtocolError before
// anything is allocated for it.
Received Receive(int channel, std::string& message, const Patience& patience = {});

} // namespace worker
