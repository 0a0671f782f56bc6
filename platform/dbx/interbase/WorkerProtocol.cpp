#include "WorkerProtocol.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace worker {

namespace {

constexpr std::uint8_t kNull = 0x80;

using Clock = std::chrono::steady_clock;

// Waits until the channel can be read; false when the deadline passed first.
bool WaitReadable(int channel, bool bounded, Clock::time_point deadline) {
    for (;;) {
        int timeout = -1;
        if (bounded) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd entry{channel, POLLIN, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true; // the read that follows reports it
    }
}

// Reads exactly `size` bytes.
Received ReadAll(int channel, char* data, std::size_t size, bool bounded,
                 Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitReadable(channel, bounded, deadline))
            return Received::TimedOut;
        const ssize_t got = read(channel, data, size);
        if (got > 0) {
            data += got;
            size -= static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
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

Received Receive(int channel, std::string& message, int timeoutMs) {
    const bool bounded = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint32_t length = 0;
    char header[sizeof length];
    if (const Received got = ReadAll(channel, header, sizeof header, bounded, deadline);
        got != Received::Message)
        return got;
    std::memcpy(&length, header, sizeof length);
    message.resize(length);
    return ReadAll(channel, message.data(), length, bounded, deadline);
}

} // namespace worker
