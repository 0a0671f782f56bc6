#include "StoreRoute.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace store_route {

namespace {

std::string& EmbeddedRefusal() {
    static std::string reason;
    return reason;
}

// Something accepts connections on this machine's port: a server worth asking. Nothing there
// costs no attach, and the client library is asked only for what the engine answers.
bool ServerAnswers(int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool answers = false;
    for (const addrinfo* address = found; address && !answers; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            continue;
        answers = connect(fd, address->ai_addr, address->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(found);
    return answers;
}

std::string WithConfig(std::string dpb, const std::string& config) {
    dpb += static_cast<char>(isc_dpb_config);
    dpb += static_cast<char>(config.size());
    dpb += config;
    return dpb;
}

} // namespace

const char* const kLoginRefused =
    "O servidor Firebird desta máquina atende este arquivo e recusou o usuário SYSDBA com a "
    "senha configurada.";

void SetEmbeddedRefusal(std::string reason) {
    EmbeddedRefusal() = std::move(reason);
}

bool IsLocal(const char* database) {
    return database[0] == '/' || std::string_view(database).find(':') == std::string_view::npos;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    std::string folder(4096, '\0');
    while (!getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE)
            throw FbError("Cannot resolve a relative path: " + std::string(std::strerror(errno)));
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + (folder == "/" ? "" : "/") + path;
}

FbAttachment Attach(const FbClient& client, const char* database, const std::string& dpb) {
    if (!IsLocal(database))
        return FbAttachment(client, database, dpb);
    const int port = client.ServerPort();
    if (ServerAnswers(port)) {
        try {
            return FbAttachment(
                client, Absolute(database).c_str(),
                WithConfig(dpb, "Providers=Loopback\nRemoteServicePort=" + std::to_string(port)));
        } catch (const FbError& e) {
            if (e.Code() == isc_login)
                throw FbError(std::string(kLoginRefused) + '\n' + e.what(), e.Code());
            // No server after all, or one that cannot open the file (a folder its user cannot
            // read, a file format of another Firebird generation than the server's): the
            // embedded engine's turn. Anything else is the server's word on the file.
            if (e.Code() != isc_network_error && e.Code() != isc_io_error &&
                e.Code() != isc_wrong_ods)
                throw;
        }
    }
    if (!EmbeddedRefusal().empty())
        throw FbError(EmbeddedRefusal());
    return FbAttachment(client, database, WithConfig(dpb, "Providers=Engine12"));
}

} // namespace store_route
