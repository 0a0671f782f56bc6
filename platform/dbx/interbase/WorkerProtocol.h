// What the driver plugin and its Firebird worker process say to each other over a socket pair.
// A message is a 32-bit length and that many bytes; its first byte is the request (plugin to
// worker) or the outcome (worker to plugin). Both ends run on one machine, so numbers travel in
// the machine's own byte order.
//
//   Load        vendor library name               -> Ok | Failed text
//   Connect     the connection's parameters       -> Ok connection id, served | Failed text
//   Disconnect  connection id                     -> Ok
//   OpenCursor  connection id, statement          -> Ok cursor id, columns | Failed text
//   Fetch       cursor id                         -> batches: Ok row count, batch end,
//                                                    rows [, text]
//   Pause                                         -> (see below)
//   CloseCursor cursor id                         -> Ok | Failed text
//
// `served` is 1 when a Firebird server works for the connection (the worker only waits on the
// network), 0 when the worker's own embedded engine opened the file. While it opens a local
// file, the worker first says ThroughServer, alone, when it asks this machine's server: until
// the answer it waits on that server, not on its own engine; and OwnEngine, alone, when its own
// engine takes the file over after that server could not open it.
//
// Each column comes with its name and its layout (kind, scale, size). Fetch starts a stream of
// batches that goes on without further requests: the socket's buffer holds the worker back while
// the plugin is busy. A batch's end says whether more follow (then it holds at least one row), the
// result ended, reading the next row failed (the reason then follows the rows), or the stream
// paused. Pause, sent while a stream runs, ends it with a Paused batch at the next batch's end; a
// Pause after the stream has ended is ignored. Either way the plugin reads the stream up to its
// last batch, and a new Fetch goes on where it stopped. Every row of a result has the same size
// and shape (RowShape): the worker has the client library write each row in place and sends it
// as it stands. Closing the channel ends the worker.
#pragma once

#include "DriverApi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace worker {

enum class Request : std::uint8_t {
    Load = 1,
    Connect,
    Disconnect,
    OpenCursor,
    Fetch,
    CloseCursor,
    Pause
};
enum class Outcome : std::uint8_t { Ok = 0, Failed = 1, ThroughServer = 2, OwnEngine = 3 };
enum class BatchEnd : std::uint8_t { More = 0, Ended = 1, Failed = 2, Paused = 3 };

// How a column's values travel: as the client library holds them.
enum class ColumnKind : std::uint8_t {
    Unsupported = 0, // `size` bytes, never read
    Text,            // `size` bytes as stored
    TrimmedText,     // `size` bytes, trailing blanks dropped when read
    Varying,         // 16-bit length, then room for `size` bytes
    Int16,
    Int32,
    Int64,
    Float32,
    Float64,
    Timestamp, // the client's day number and time of day
    Date,      // the client's day number
    Time,
    Boolean
};
constexpr std::uint8_t kLastColumnKind = static_cast<std::uint8_t>(ColumnKind::Boolean);

struct ColumnLayout {
    ColumnKind kind = ColumnKind::Unsupported;
    std::int8_t scale = 0;
    std::uint16_t size = 0;
};

// Days between the client's day zero (17 November 1858) and 30 December 1899.
constexpr std::int32_t kDayZeroOffset = 15018;

// A batch is cut once it holds this much, so rows flow while the next ones are read.
constexpr std::size_t kBatchBytes = 64 * 1024;

// The longest message either end accepts. The longest the worker sends is a batch: kBatchBytes and
// the row that crossed it, and a row is at most the engine's 64 KiB output message plus a null
// indicator and some alignment per column; column names (a few thousand of 32 bytes at most) and
// error texts are smaller still. A request carries a statement (the client library takes at most 64
// KiB) or a path and a login. 8 MiB holds all of them many times over and is harmless to allocate;
// a length above it is never allocated, it is a broken or hostile other end.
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
        std::memcpy(Extend(sizeof value), &value, sizeof value);
    }
    void PutText(std::string_view text) {
        Put(static_cast<std::uint32_t>(text.size()));
        PutBytes(text.data(), text.size());
    }
    // Overwrites a value put earlier, at its offset.
    template <typename T> void PutAt(std::size_t offset, T value) {
        std::memcpy(bytes_.data() + offset, &value, sizeof value);
    }
    void PutBytes(const char* data, std::size_t size) {
        if (size > 0)
            std::memcpy(Extend(size), data, size);
    }
    // Room for `size` more bytes, to be written in place.
    char* Extend(std::size_t size) {
        if (bytes_.size() - used_ < size)
            Grow(size);
        char* const at = bytes_.data() + used_;
        used_ += size;
        return at;
    }
    std::size_t Size() const { return used_; }
    std::string_view Bytes() const { return {bytes_.data(), used_}; }
    // Keeps the room for the next message.
    void Clear() { used_ = 0; }

private:
    void Grow(std::size_t size) { bytes_.resize(std::max(2 * bytes_.size(), used_ + size)); }

    // Room made ahead, a row at a time being a cost a long result feels; `used_` of it written.
    std::string bytes_;
    std::size_t used_ = 0;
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
    // Where the reader stands, and how much is left.
    const char* Here() const { return rest_.data(); }
    std::size_t Left() const { return rest_.size(); }
    void Skip(std::size_t count) { Take(count); }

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

void PutLayout(Writer& writer, const ColumnLayout& layout);
ColumnLayout GetLayout(Reader& reader);

// Where a column stands in a row: its null indicator (16 bits, negative for NULL, as the client
// library sets it) and its value.
struct ColumnPlace {
    std::size_t nullAt = 0;
    std::size_t valueAt = 0;
};
// A result's rows: the null indicators first, then the values, each at the alignment its type
// wants, so that the client library can write a row in place.
struct RowShape {
    std::vector<ColumnPlace> places;
    std::size_t bytes = 0;
};
RowShape ShapeOf(const std::vector<ColumnLayout>& layouts);

// The values of `row`, one for each column; a text points into the row.
void ReadRow(const std::vector<ColumnLayout>& layouts, const RowShape& shape, const char* row,
             DbxValue* values) noexcept;

// Sends one whole message; false when the other end is gone. One above kMaxMessageBytes throws
// ProtocolError.
bool Send(int channel, std::string_view message);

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
