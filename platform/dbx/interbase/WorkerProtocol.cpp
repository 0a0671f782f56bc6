#include "WorkerProtocol.h"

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
        const int ready = poll(&entry, 1, patience ? kSilenceSliceMs : -1);
        if (ready > 0)
            return true;
        if (ready == 0 && !patience(midMessage))
            return false;
        if (ready < 0 && errno != EINTR)
            return true; // the read that follows reports it
    }
}

// Reads exactly `size` bytes; Closed when the other end closed before the first of them.
Received ReadAll(int channel, char* data, std::size_t size, const Patience& patience,
                 bool midMessage) {
    while (size > 0) {
        if (!WaitReadable(channel, patience, midMessage))
            return Received::GaveUp;
        const ssize_t got = read(channel, data, size);
        if (got > 0) {
            data += got;
            size -= static_cast<std::size_t>(got);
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
    writer.Put(layout.kind);
    writer.Put(layout.scale);
    writer.Put(layout.size);
}

ColumnLayout GetLayout(Reader& reader) {
    ColumnLayout layout;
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
        return layout;
    }
    if (layout.size != fixed)
        throw ProtocolError("tamanho de coluna errado: " + std::to_string(layout.size));
    return layout;
}

const char* SkipValue(Reader& reader, const ColumnLayout& layout) {
    const char* start = reader.Here();
    reader.Skip(1);
    if (layout.kind == ColumnKind::Varying) {
        const auto length = reader.Get<std::uint16_t>();
        if (length > layout.size)
            throw ProtocolError();
        reader.Skip(length);
    } else if (layout.kind != ColumnKind::Unsupported) {
        reader.Skip(layout.size);
    }
    return start;
}

namespace {

// A value of the client's binary form, which keeps no alignment in a batch.
template <class T> T Load(const char* data) noexcept {
    T value{};
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

void ReadValue(const ColumnLayout& layout, const char* at, DbxValue& value) noexcept {
    value = DbxValue{};
    value.isNull = *at != 0;
    const char* data = at + 1;
    switch (layout.kind) {
    case ColumnKind::Text:
    case ColumnKind::TrimmedText:
    case ColumnKind::Varying:
        value.type = DBX_TEXT;
        break;
    case ColumnKind::Int16:
    case ColumnKind::Int32:
    case ColumnKind::Int64:
        value.type = DBX_INTEGER;
        break;
    case ColumnKind::Float32:
    case ColumnKind::Float64:
        value.type = DBX_FLOAT;
        break;
    case ColumnKind::Timestamp:
        value.type = DBX_TIMESTAMP;
        break;
    case ColumnKind::Date:
        value.type = DBX_DATE;
        break;
    case ColumnKind::Time:
        value.type = DBX_TIME;
        break;
    case ColumnKind::Boolean:
        value.type = DBX_BOOLEAN;
        break;
    case ColumnKind::Unsupported:
        value.type = DBX_UNSUPPORTED;
        break;
    }
    if (value.isNull)
        return;
    switch (layout.kind) {
    case ColumnKind::Text:
        value.text = data;
        value.textLength = layout.size;
        break;
    case ColumnKind::TrimmedText: {
        std::size_t length = layout.size;
        while (length > 0 && data[length - 1] == ' ')
            --length;
        value.text = data;
        value.textLength = length;
        break;
    }
    case ColumnKind::Varying:
        value.textLength = Load<std::uint16_t>(data);
        value.text = data + sizeof(std::uint16_t);
        break;
    case ColumnKind::Int16:
        value.scale = layout.scale;
        value.integer = Load<std::int16_t>(data);
        break;
    case ColumnKind::Int32:
        value.scale = layout.scale;
        value.integer = Load<std::int32_t>(data);
        break;
    case ColumnKind::Int64:
        value.scale = layout.scale;
        value.integer = Load<std::int64_t>(data);
        break;
    case ColumnKind::Float32:
        value.real = Load<float>(data);
        break;
    case ColumnKind::Float64:
        value.real = Load<double>(data);
        break;
    case ColumnKind::Timestamp:
        value.days = Load<std::int32_t>(data) - kDayZeroOffset;
        value.timeTicks = Load<std::uint32_t>(data + sizeof(std::int32_t));
        break;
    case ColumnKind::Date:
        value.days = Load<std::int32_t>(data) - kDayZeroOffset;
        break;
    case ColumnKind::Time:
        value.timeTicks = Load<std::uint32_t>(data);
        break;
    case ColumnKind::Boolean:
        value.integer = *data != 0;
        break;
    case ColumnKind::Unsupported:
        break;
    }
}

bool Send(int channel, const std::string& message) {
    if (message.size() > kMaxMessageBytes)
        throw ProtocolError("mensagem de " + std::to_string(message.size()) +
                            " bytes, acima do limite de " + std::to_string(kMaxMessageBytes));
    const auto length = static_cast<std::uint32_t>(message.size());
    char header[sizeof length];
    std::memcpy(header, &length, sizeof length);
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
            return false;
        }
        left -= static_cast<std::size_t>(sent);
        auto done = static_cast<std::size_t>(sent);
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
    if (const Received got = ReadAll(channel, header, sizeof header, patience, false);
        got != Received::Message)
        return got;
    std::memcpy(&length, header, sizeof length);
    if (length > kMaxMessageBytes)
        throw ProtocolError("mensagem de " + std::to_string(length) +
                            " bytes, acima do limite de " + std::to_string(kMaxMessageBytes));
    message.resize(length);
    return ReadAll(channel, message.data(), length, patience, true);
}

} // namespace worker
