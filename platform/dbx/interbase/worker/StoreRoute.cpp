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
    if (std::strchr(database, ':') == nullptr)
        return AttachLocal(client, database, dpb, route, served);
    const PlainName plain(database);
    try {
        // The name goes with `plain`; the engine holds the file open by then.
        return AttachLocal(client, plain.Name().c_str(), dpb, route, served);
    } catch (const FbError& e) {
        throw FbError(plain.Restored(e.what()), e.Code());
    }
}

} // namespace store_route
