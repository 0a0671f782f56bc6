#include "EngineRoot.h"

#include "RunFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace engine_root {

using run_folders::OwnAndClosed;
using run_folders::OwnFolder;

namespace {

constexpr const char* kSystemConfiguration = "/etc/firebird/3.0/firebird.conf";

// A file name the configuration format carries as it stands: no line break or other control
// character, no comment mark, no quote, no blank at either end; no '$', which starts a macro
// (the engine crashed on "$(x)"), and no '*' or '?', which an include takes for a pattern.
bool Plain(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.back() == ' ')
        return false;
    for (const char ch : path)
        if (const auto c = static_cast<unsigned char>(ch);
            c < 0x20 || c == 0x7F || c == '#' || c == '"' || c == '$' || c == '*' || c == '?')
            return false;
    return true;
}

std::string Refused(const std::string& folder, const std::string& why) {
    return "O Tarvelo não pôde preparar a pasta do motor do Firebird " + folder + " (" + why +
           "). Apague essa pasta (ela deve ser do seu usuário, só com acesso dele) e tente de "
           "novo, ou peça ao administrador para incluir o seu usuário no grupo firebird.";
}

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Replaces the file at once, so that a worker starting beside this one reads either version
// whole.
bool WriteFile(int folder, const std::string& name, const std::string& text) {
    // A name of this thread's own: threads of one process prepare roots side by side.
    const std::string temporary =
        name + '.' + std::to_string(getpid()) + '.' + std::to_string(gettid());
    const int file = openat(folder, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    if (!written || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace

std::string ClientConfiguration() {
    const char* root = std::getenv("FIREBIRD");
    if (root && *root)
        return std::string(root) + "/firebird.conf";
    return kSystemConfiguration;
}

std::string ConfigurationText(const std::string& clientConfiguration) {
    std::string text = "# Tarvelo's own engine: the database file's OS lock is taken for this\n"
                       "# engine alone, and the user's client settings follow.\n"
                       "ServerMode = Super\n"
                       "# A file given to list (a backup above all) may name an external table\n"
                       "# or a function library anywhere: this engine creates, reads and loads\n"
                       "# none of them.\n"
                       "ExternalFileAccess = None\n"
                       "UdfAccess = None\n";
    struct stat info {};
    if (Plain(clientConfiguration) && stat(clientConfiguration.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode) && access(clientConfiguration.c_str(), R_OK) == 0)
        text += "include " + clientConfiguration + '\n';
    return text;
}

std::string BaseFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && lstat(runtime, &info) == 0 && OwnAndClosed(info))
        return std::string(runtime) + "/tarvelo-firebird";
    return "/tmp/tarvelo-firebird-" + std::to_string(geteuid());
}

namespace {

enum class Made { Yes, BaseRefused, Failed };

Made MakeIn(const std::string& base, const std::string& clientConfiguration, Folders& out,
            std::string& why) {
    const int folder = OwnFolder(-1, base, why);
    if (folder < 0)
        return Made::BaseRefused;
    // One root per client configuration, so workers of this user that read different ones never
    // rewrite each other's; one lock folder for all of them.
    const std::string text = ConfigurationText(clientConfiguration);
    char name[32];
    std::snprintf(name, sizeof name, "root-%016zx", std::hash<std::string>{}(text));
    const int root = OwnFolder(folder, name, why);
    const int lock = root < 0 ? -1 : OwnFolder(folder, "lock", why);
    const bool written = lock >= 0 && WriteFile(root, "firebird.conf", text);
    // The character sets live under the root: without them every attachment fills Firebird's
    // log with a line per character set it could not load.
    if (written && symlinkat(TARVELO_FIREBIRD_INTL, root, "intl") != 0 && errno != EEXIST)
        why = Errno("intl");
    if (lock >= 0 && !written)
        why = Errno("firebird.conf");
    for (const int descriptor : {folder, root, lock})
        if (descriptor >= 0)
            close(descriptor);
    if (!written)
        return Made::Failed;
    out.root = base + '/' + name;
    out.lock = base + "/lock";
    return Made::Yes;
}

} // namespace

std::string Make(const std::string& base, const std::string& clientConfiguration, Folders& out) {
    std::string why;
    return MakeIn(base, clientConfiguration, out, why) == Made::Yes ? std::string()
                                                                    : Refused(base, why);
}

std::string MakeForUser(const std::string& clientConfiguration, Folders& out) {
    const std::string base = BaseFolder();
    std::string why;
    if (const Made made = MakeIn(base, clientConfiguration, out, why); made != Made::BaseRefused)
        return made == Made::Yes ? std::string() : Refused(base, why);
    // Taken: another user's, a link, a file, or open to others. A folder with a random name,
    // made here and now, cannot have been made by anyone else. The engine still runs alone on
    // the database file: in Super mode it holds the file's own lock, whatever lock folder it
    // uses.
    const std::string parent = base.substr(0, base.rfind('/'));
    const std::string prefix = base.substr(base.rfind('/') + 1);
    run_folders::RemoveStale(parent, prefix);
    const std::string own = run_folders::Make(parent, prefix);
    if (own.empty())
        return Refused(base, why + "; " + Errno("mkdtemp"));
    std::string whyOwn;
    if (MakeIn(own, clientConfiguration, out, whyOwn) != Made::Yes)
        return Refused(own, whyOwn);
    return {};
}

std::string Warning(const std::string& clientConfiguration) {
    struct stat info {};
    if (Plain(clientConfiguration) || stat(clientConfiguration.c_str(), &info) != 0)
        return {};
    return "Aviso: a configuração do Firebird " + clientConfiguration +
           " não foi lida pelo Tarvelo: o nome tem caracteres que o Firebird leria como parte "
           "da configuração (quebra de linha, #, \", $, *, ? ou espaço no fim). O Tarvelo usa "
           "a configuração padrão.";
}

namespace {

std::string PointAt(std::string reason, const Folders& folders) {
    if (reason.empty()) {
        setenv("FIREBIRD", folders.root.c_str(), 1);
        setenv("FIREBIRD_LOCK", folders.lock.c_str(), 1);
    }
    return reason;
}

} // namespace

std::string Prepare(const std::string& base, const std::string& clientConfiguration) {
    Folders folders;
    return PointAt(Make(base, clientConfiguration, folders), folders);
}

std::string PrepareForUser(const std::string& clientConfiguration) {
    Folders folders;
    return PointAt(MakeForUser(clientConfiguration, folders), folders);
}

} // namespace engine_root
