#pragma once

// Which database names the Firebird client sends to a server. No Qt: the worker uses it too.

#include <string_view>

namespace server_path {

namespace detail {

constexpr bool IsAsciiAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
constexpr bool IsHostChar(char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '.' || c == '-';
}
constexpr bool IsPortChar(char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '-';
}
constexpr bool IsAddressChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ':' ||
           c == '.';
}

} // namespace detail

// "server:path" or "server/port:path", the server a host name or a bracketed address: what the
// client takes for a server before the first colon. Anything else is a file on this machine,
// also when it holds a colon where no server name could stand ("/a:b", "hora 10:30/x.fb"),
// which the engine would misread and is given another name for.
constexpr bool IsServerPath(std::string_view name) {
    std::size_t i = 0;
    if (!name.empty() && name[0] == '[') {
        i = 1;
        while (i < name.size() && detail::IsAddressChar(name[i]))
            ++i;
        if (i == 1 || i == name.size() || name[i] != ']')
            return false;
        ++i;
    } else {
        if (name.empty() || !(detail::IsAsciiAlnum(name[0]) || name[0] == '_'))
            return false;
        while (i < name.size() && detail::IsHostChar(name[i]))
            ++i;
    }
    if (i < name.size() && name[i] == '/') {
        const std::size_t port = ++i;
        while (i < name.size() && detail::IsPortChar(name[i]))
            ++i;
        if (i == port)
            return false;
    }
    return i < name.size() && name[i] == ':';
}

} // namespace server_path
