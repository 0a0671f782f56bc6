#include "WorkerProtocol.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace worker {

namespace {

constexpr std::uint8_t kNull = 0x80;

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

void PutValue(Writer& writer, const DbxValue& value) {
    writer.Put(static_cast<std::uint8_t>(value.type | (value.isNull ? kNull : 0)));
    if (value.isNull)
        return;
    switch (value.type) {
    case DBX_TEXT:
        writer.PutText({value.text, value.textLength});
        break;
    case DBX_INTEGER:
        writer.Put(static_cast<std::int8_t>(value.scale));
        writer.Put(value.integer);
        break;
    case DBX_FLOAT:
        writer.Put(value.real);
        break;
    case DBX_TIMESTAMP:
        writer.Put(value.days);
        writer.Put(value.timeTicks);
        break;
    case DBX_DATE:
        writer.Put(value.days);
        break;
    case DBX_TIME:
        writer.Put(value.timeTicks);
        break;
    case DBX_BOOLEAN:
        writer.Put(static_cast<std::uint8_t>(value.integer != 0));
        break;
    default:
        break;
    }
}

void GetValue(Reader& reader, DbxValue& value) {
    value = DbxValue{};
    const auto tag = reader.Get<std::uint8_t>();
    value.type = tag & ~kNull;
    value.isNull = (tag & kNull) != 0;
    if (value.isNull)
        return;
    switch (value.type) {
    case DBX_TEXT: {
        const std::string_view text = reader.GetText();
        value.text = text.data();
        value.textLength = text.size();
        break;
    }
    case DBX_INTEGER:
        value.scale = reader.Get<std::int8_t>();
        value.integer = reader.Get<std::int64_t>();
        break;
    case DBX_FLOAT:
        value.real = reader.Get<double>();
        break;
    case DBX_TIMESTAMP:
        value.days = reader.Get<std::int32_t>();
        value.timeTicks = reader.Get<std::uint32_t>();
        break;
    case DBX_DATE:
        value.days = reader.Get<std::int32_t>();
        break;
    case DBX_TIME:
        value.timeTicks = reader.Get<std::uint32_t>();
        break;
    case DBX_BOOLEAN:
        value.integer = reader.Get<std::uint8_t>();
        break;
    case DBX_UNSUPPORTED:
        break;
    default:
        throw ProtocolError();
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
