#include "OdsExplanation.h"

#include <vector>

namespace {

// The Firebird release that writes each on-disk structure this engine refuses.
struct OdsRelease {
    ISC_STATUS major, minor;
    const char* firebird;
};
constexpr OdsRelease kReleases[] = {
    {10, 0, "1.0"}, {10, 1, "1.5"}, {11, 0, "2.0"}, {11, 1, "2.1"},
    {11, 2, "2.5"}, {13, 0, "4.0"}, {13, 1, "5.0"},
};

// The numeric arguments of the first isc_wrong_ods in the vector.
std::vector<ISC_STATUS> WrongOdsNumbers(const ISC_STATUS* status, std::size_t length) {
    std::vector<ISC_STATUS> numbers;
    bool inWrongOds = false;
    std::size_t i = 0;
    while (i < length && status[i] != isc_arg_end) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_gds || kind == isc_arg_warning) {
            if (i + 1 >= length)
                break;
            if (inWrongOds)
                break; // its arguments end where the next code starts
            inWrongOds = kind == isc_arg_gds && status[i + 1] == isc_wrong_ods;
            i += 2;
        } else if (kind == isc_arg_cstring) {
            i += 3; // length and pointer
        } else {
            if (inWrongOds && kind == isc_arg_number && i + 1 < length)
                numbers.push_back(status[i + 1]);
            i += 2;
        }
    }
    return numbers;
}

std::string Ods(ISC_STATUS major, ISC_STATUS minor) {
    return std::to_string(major) + '.' + std::to_string(minor);
}

} // namespace

std::string OdsExplanation(const ISC_STATUS* status, std::size_t length) {
    // Found major and minor, then supported major and minor.
    const std::vector<ISC_STATUS> n = WrongOdsNumbers(status, length);
    if (n.size() < 4)
        return {};
    const ISC_STATUS major = n[0], minor = n[1];
    // Within the engine's own generation only the minor can be the obstacle.
    const std::string supported = major == n[2] ? Ods(n[2], n[3]) : std::to_string(n[2]);

    std::string text;
    const char* firebird = nullptr;
    for (const OdsRelease& release : kReleases)
        if (release.major == major && release.minor == minor)
            firebird = release.firebird;
    if (firebird)
        text = std::string("Este banco foi gravado pelo Firebird ") + firebird +
               " (estrutura ODS " + Ods(major, minor) + ")";
    else
        text = "Este banco tem a estrutura ODS " + Ods(major, minor);
    text +=
        "; o Firebird desta máquina abre só ODS " + supported +
        ". Liste-o pelo servidor da loja (servidor[/porta]:caminho, com a senha de Tarvelo.ini)";
    // gbak here restores backups made by Firebird 1.x and 2.x, not those of newer releases.
    if (major == 10 || major == 11)
        text += " ou por um backup gbak do arquivo feito na loja";
    return text + '.';
}
