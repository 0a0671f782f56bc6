#include "StoreRoute.h"

#include "LocalServer.h"
#include "PlainName.h"
#include "ServerPath.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace store_route {

namespace {

std::string& EmbeddedRefusal() {
    static std::string reason;
    return reason;
}

// The folder the worker was started in, or why it could not be known.
struct StartFolder {
    std::string path;
    int error = 0;
};
StartFolder& Started() {
    static StartFolder folder;
    return folder;
}

// Every occurrence of `from` in `text` as `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string WithConfig(std::string dpb, const std::string& config) {
    dpb += static_cast<char>(isc_dpb_config);
    dpb += static_cast<char>(config.size());
    dpb += config;
    return dpb;
}

} // namespace

const char* const kLoginRefused =
    "O servidor Firebird desta máquina recusou o usuário SYSDBA com a "
    "senha configurada.";

const char* const kSecureLoginRefused =
    "O servidor Firebird desta máquina recusou o login seguro (Srp) do "
    "Tarvelo. Se ele aceita só o login antigo (AuthServer = Legacy_Auth), peça ao "
    "administrador para incluir Srp em AuthServer: o login antigo manda um resumo da senha que "
    "qualquer programa desta máquina pode recolher, e o Tarvelo não o usa aqui.";

void SetEmbeddedRefusal(std::string reason) {
    EmbeddedRefusal() = std::move(reason);
}

bool IsLocal(const char* database) {
    return !server_path::IsServerPath(database);
}

void LeaveWorkingFolder() {
    StartFolder& started = Started();
    std::string folder(4096, '\0');
    while (!getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) {
            started.error = errno;
            break;
        }
        folder.resize(folder.size() * 2);
    }
    if (started.error == 0)
        started.path = folder.substr(0, std::strlen(folder.c_str()));
    if (chdir("/") != 0)
        started.error = errno;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    const StartFolder& started = Started();
    if (started.error != 0)
        throw FbError("Cannot resolve a relative path: " +
                      std::string(std::strerror(started.error)));
    return started.path + (started.path == "/" ? "" : "/") + path;
}

namespace {

FbAttachment AttachLocal(const FbClient& client, const char* database, const std::string& dpb,
                         const std::function<void(bool)>& route, bool& served) {
    const int port = client.ServerPort();
    if (const auto server = local_server::FindServer(port)) {
        // Through the trusted socket's own address, never "localhost", which may name a socket of
        // someone else's on the other loopback address; and never the legacy login, whose
        // password hash a listener could take away.
        const std::string name = *server + '/' + std::to_string(port) + ':' + Absolute(database);
        try {
            route(true);
            served = true;
            return FbAttachment(client, name.c_str(),
                                WithConfig(dpb, "Providers=Remote\nAuthClient=Srp256, Srp"));
        } catch (const FbError& e) {
            if (e.Code() == isc_login)
                throw FbError(std::string(kLoginRefused) + '\n' + e.what(), e.Code());
            if (e.Code() == isc_login_error)
                throw FbError(std::string(kSecureLoginRefused) + '\n' + e.what(), e.Code());
            // The server gone since it was seen, or one that cannot open the file (a folder its
            // user cannot read, a file format of another Firebird generation than the server's):
            // the embedded engine's turn. Anything else is the server's word on the file.
            if (e.Code() != isc_network_error && e.Code() != isc_io_error &&
                e.Code() != isc_wrong_ods)
                throw;
            served = false;
            route(false);
        }
    }
    if (!EmbeddedRefusal().empty())
        throw FbError(EmbeddedRefusal());
    return FbAttachment(client, database, WithConfig(dpb, "Providers=Engine12"));
}

} // namespace

FbAttachment Attach(const FbClient& client, const char* database, const std::string& dpb,
                    const std::function<void(bool)>& route, bool& served) {
    served = !IsLocal(database);
    if (served)
        return FbAttachment(client, database, dpb);
    const std::string path = Absolute(database);
    try {
        if (path.find(':') == std::string::npos)
            return AttachLocal(client, path.c_str(), dpb, route, served);
        const PlainName plain(path);
        try {
            // The name goes with `plain`; the engine holds the file open by then.
            return AttachLocal(client, plain.Name().c_str(), dpb, route, served);
        } catch (const FbError& e) {
            throw FbError(Replaced(e.what(), plain.Name(), path), e.Code());
        }
    } catch (const FbError& e) {
        // Said with the name as it was given.
        throw FbError(Replaced(e.what(), path, database), e.Code());
    }
}

} // namespace store_route
