/*
 * Carries length-prefixed messages over the channel and turns the rows inside them into DbxValue
 * fields. Send writes the length and the body as one stream, and Receive takes them back through
 * ReadAll, which polls before each read so that the caller's patience can end a wait. GetLayout
 * checks a column's kind and size on arrival, and ReadValue relies on that check. ShapeOf derives
 * a row's offsets from the layouts alone, so both ends must use the same layouts in the same
 * order; ReadRow then applies those offsets to each row.
 */
#include "WorkerProtocol.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace worker {

namespace {

// Waits until the channel can be read, asking the patience after each silent slice; false when
// it gave up.
bool WaitReadable(int channel, const Patience& patience, bool midMessage) {
    for (;;) {
        pollfd entry{channel, POLLIN, 0};
        // Without patience the timeout is -1, so poll never returns 0 and the empty function below
        // is never called.
        const int ready = poll(&entry, 1, patience ? kSilenceSliceMs : -1);
        if (ready > 0)
            return true;
        if (ready == 0 && !patience(midMessage))
            return false;
        // An interrupted poll starts a new full slice and the patience is not asked, so only
        // unbroken silence counts.
        if (ready < 0 && errno != EINTR)
            return true; // the read that follows reports it
    }
}

// Reads exactly `size` bytes; Closed when the other end closed before the first of them.
Received ReadAll(int channel, char* data, std::size_t size, const Patience& patience,
                 bool midMessage) {
    // A size of zero returns Message without touching the channel, which is how an empty body is
    // received.
    while (size > 0) {
        if (!WaitReadable(channel, patience, midMessage))
            return Received::GaveUp;
        const ssize_t got = read(channel, data, size);
        if (got > 0) {
            data += got;
            size -= static_cast<std::size_t>(got);
            // From the first byte on, an end of file or a read error throws instead of returning
            // Closed. EINTR and EAGAIN just go back to the poll.
            midMessage = true;
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            if (midMessage)
                throw ProtocolError("mensagem interrompida no meio");
            return Received::Closed;
        }
    }
    return Received::Message;
}

} // namespace

void PutLayout(Writer& writer, const ColumnLayout& layout) {
    // Field by field, so no struct padding travels: one byte, one byte, two bytes. GetLayout reads
    // them in this order.
    writer.Put(layout.kind);
    writer.Put(layout.scale);
    writer.Put(layout.size);
}

ColumnLayout GetLayout(Reader& reader) {
    ColumnLayout layout;
    // Checked as a plain number before the cast. The kinds run from 0 to kLastColumnKind without a
    // gap, so one comparison keeps unknown values out of the switches below.
    const auto kind = reader.Get<std::uint8_t>();
    if (kind > kLastColumnKind)
        throw ProtocolError("tipo de coluna desconhecido: " + std::to_string(kind));
    layout.kind = static_cast<ColumnKind>(kind);
    layout.scale = reader.Get<std::int8_t>();
    layout.size = reader.Get<std::uint16_t>();
    // The fixed kinds have the size of what they hold, so a value is never read past its end.
    std::size_t fixed = 0;
    switch (layout.kind) {
    case ColumnKind::Int16:
        fixed = sizeof(std::int16_t);
        break;
    case ColumnKind::Int32:
    case ColumnKind::Float32:
    case ColumnKind::Date:
    case ColumnKind::Time:
        fixed = sizeof(std::int32_t);
        break;
    case ColumnKind::Int64:
    case ColumnKind::Float64:
    case ColumnKind::Timestamp:
        fixed = sizeof(std::int64_t);
        break;
    case ColumnKind::Boolean:
        fixed = 1;
        break;
    case ColumnKind::Unsupported:
    case ColumnKind::Text:
    case ColumnKind::TrimmedText:
    case ColumnKind::Varying:
        // These kinds have no size of their own, so the one received stands and bounds what
        // ReadValue takes.
        return layout;
    }
    if (layout.size != fixed)
        throw ProtocolError("tamanho de coluna errado: " + std::to_string(layout.size));
    return layout;
}

namespace {

// The bytes a value takes in a row, and the alignment its type wants there.
std::size_t ValueBytes(const ColumnLayout& layout) {
    // A Varying column of size 10 takes 12 bytes, its length field included.
    return layout.size + (layout.kind == ColumnKind::Varying ? sizeof(std::uint16_t) : 0);
}

std::size_t AlignmentOf(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Text:
    case ColumnKind::TrimmedText:
    case ColumnKind::Boolean:
        return 1;
    case ColumnKind::Varying:
    case ColumnKind::Int16:
        return 2;
    case ColumnKind::Int32:
    case ColumnKind::Float32:
    case ColumnKind::Date:
    case ColumnKind::Time:
    // Eight bytes long, but made of two 32-bit halves, so 4 is enough.
    case ColumnKind::Timestamp:
        return 4;
    case ColumnKind::Int64:
    case ColumnKind::Float64:
    case ColumnKind::Unsupported:
        // What an Unsupported value holds is not known here, so it gets the widest alignment.
        break;
    }
    return 8;
}

std::size_t RoundUp(std::size_t at, std::size_t alignment) {
    // With an alignment of 4, 6 becomes (6 + 3) / 4 * 4 = 8, and 8 stays 8.
    return (at + alignment - 1) / alignment * alignment;
}

// A value of the client's binary form, read where a batch holds it.
template <class T> T Load(const char* data) noexcept {
    T value{};
    // Copied rather than read through a cast pointer: offsets are aligned from the row's start,
    // but the row itself may begin at any address in the message.
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

RowShape ShapeOf(const std::vector<ColumnLayout>& layouts) {
    RowShape shape;
    shape.places.resize(layouts.size());
    // For Int16, Varying of size 5 and Int64, the indicators stand at 0, 2 and 4. The values then
    // start at 6, 8 and 16 (15 rounded up to 8's multiple), and the row takes 24 bytes.
    std::size_t at = 0;
    for (ColumnPlace& place : shape.places) {
        place.nullAt = at;
        at += sizeof(std::int16_t);
    }
    for (std::size_t column = 0; column < layouts.size(); ++column) {
        at = RoundUp(at, AlignmentOf(layouts[column].kind));
        shape.places[column].valueAt = at;
        at += ValueBytes(layouts[column]);
    }
    // Nothing is padded after the last value: a single Boolean gives a row of 2 + 1 = 3 bytes.
    shape.bytes = at;
    return shape;
}

namespace {

void ReadValue(const ColumnLayout& layout, const char* row, ColumnPlace place,
               DbxValue& value) noexcept {
    // Cleared first, so nothing of the previous row stays when the same DbxValue is used again.
    // The type is set even for a NULL.
    value = DbxValue{};
    value.isNull = Load<std::int16_t>(row + place.nullAt) < 0;
    const char* data = row + place.valueAt;
    switch (layout.kind) {
    case ColumnKind::Text:
    case ColumnKind::TrimmedText:
    case ColumnKind::Varying:
        value.type = DBX_TEXT;
        if (value.isNull)
            return;
        if (layout.kind == ColumnKind::Varying) {
            // The client never says more than the room; a worker that did is not believed.
            value.textLength = std::min(Load<std::uint16_t>(data), layout.size);
            value.text = data + sizeof(std::uint16_t);
            return;
        }
        value.text = data;
        value.textLength = layout.size;
        // A column of size 4 holding "ab" and two blanks gives length 2; one of blanks alone gives
        // 0, which is an empty text and not NULL.
        if (layout.kind == ColumnKind::TrimmedText)
            while (value.textLength > 0 && data[value.textLength - 1] == ' ')
                --value.textLength;
        return;
    case ColumnKind::Int16:
    case ColumnKind::Int32:
    case ColumnKind::Int64:
        value.type = DBX_INTEGER;
        if (value.isNull)
            return;
        // The scale is handed on beside the raw integer; the number itself is not scaled here.
        value.scale = layout.scale;
        value.integer = layout.kind == ColumnKind::Int16   ? Load<std::int16_t>(data)
                        : layout.kind == ColumnKind::Int32 ? Load<std::int32_t>(data)
                                                           : Load<std::int64_t>(data);
        return;
    case ColumnKind::Float32:
    case ColumnKind::Float64:
        value.type = DBX_FLOAT;
        if (!value.isNull)
            value.real =
                layout.kind == ColumnKind::Float32 ? Load<float>(data) : Load<double>(data);
        return;
    case ColumnKind::Timestamp:
        value.type = DBX_TIMESTAMP;
        if (!value.isNull) {
            // Day 15019 of the client becomes 1, and days before 30 December 1899 come out
            // negative. The time of day follows in the second four bytes.
            value.days = Load<std::int32_t>(data) - kDayZeroOffset;
            value.timeTicks = Load<std::uint32_t>(data + sizeof(std::int32_t));
        }
        return;
    case ColumnKind::Date:
        value.type = DBX_DATE;
        if (!value.isNull)
            value.days = Load<std::int32_t>(data) - kDayZeroOffset;
        return;
    case ColumnKind::Time:
        value.type = DBX_TIME;
        if (!value.isNull)
            value.timeTicks = Load<std::uint32_t>(data);
        return;
    case ColumnKind::Boolean:
        value.type = DBX_BOOLEAN;
        if (!value.isNull)
            value.integer = *data != 0;
        return;
    case ColumnKind::Unsupported:
        value.type = DBX_UNSUPPORTED;
        return;
    }
}

} // namespace

void ReadRow(const std::vector<ColumnLayout>& layouts, const RowShape& shape, const char* row,
             DbxValue* values) noexcept {
    // The shape must come from these same layouts, and `values` must have room for one entry per
    // column.
    for (std::size_t column = 0; column < layouts.size(); ++column)
        ReadValue(layouts[column], row, shape.places[column], values[column]);
}

bool Send(int channel, std::string_view message) {
    // Checked before the first byte goes out, so a refused message leaves the channel usable. It
    // also makes the cast to 32 bits lossless.
    if (message.size() > kMaxMessageBytes)
        throw ProtocolError("mensagem de " + std::to_string(message.size()) +
                            " bytes, acima do limite de " + std::to_string(kMaxMessageBytes));
    const auto length = static_cast<std::uint32_t>(message.size());
    char header[sizeof length];
    std::memcpy(header, &length, sizeof length);
    // iovec has no const form; sendmsg only reads the body.
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(message.data()), message.size()}};
    msghdr out{};
    out.msg_iov = parts;
    out.msg_iovlen = 2;
    std::size_t left = sizeof header + message.size();
    while (left > 0) {
        // No SIGPIPE when the other end is gone: that is an answer, not a fault.
        const ssize_t sent = sendmsg(channel, &out, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // A failure may come after part of the message went out, so nothing more can be sent
            // on the channel after false.
            return false;
        }
        left -= static_cast<std::size_t>(sent);
        auto done = static_cast<std::size_t>(sent);
        // Steps over what a short send covered. With a 4-byte header and a 10-byte body, 6 bytes
        // sent drop the header and leave done = 2, so the next call starts at the body's third
        // byte with 8 left. Equality drops a part as well, which also removes an empty body.
        while (out.msg_iovlen > 0 && done >= out.msg_iov[0].iov_len) {
            done -= out.msg_iov[0].iov_len;
            ++out.msg_iov;
            --out.msg_iovlen;
        }
        if (out.msg_iovlen > 0) {
            out.msg_iov[0].iov_base = static_cast<char*>(out.msg_iov[0].iov_base) + done;
            out.msg_iov[0].iov_len -= done;
        }
    }
    return true;
}

Received Receive(int channel, std::string& message, const Patience& patience) {
    std::uint32_t length = 0;
    char header[sizeof length];
    // Only here, before any header byte, is a closed channel an orderly end and returned as
    // Closed.
    if (const Received got = ReadAll(channel, header, sizeof header, patience, false);
        got != Received::Message)
        return got;
    std::memcpy(&length, header, sizeof length);
    if (length > kMaxMessageBytes)
        throw ProtocolError("mensagem de " + std::to_string(length) +
                            " bytes, acima do limite de " + std::to_string(kMaxMessageBytes));
    message.resize(length);
    // Passed as mid-message from the start: a close right after the header already throws. After
    // GaveUp, bytes may have been consumed, so a new Receive would not start at a message's
    // beginning.
    return ReadAll(channel, message.data(), length, patience, true);
}

} // namespace worker
