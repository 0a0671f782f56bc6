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

// True when `code` stands among the vector's error or warning codes.
bool HasCode(const ISC_STATUS* status, std::size_t length, ISC_STATUS code) {
    std::size_t i = 0;
    while (i < length && status[i] != isc_arg_end) {
        const ISC_STATUS kind = status[i];
        if ((kind == isc_arg_gds || kind == isc_arg_warning) && i + 1 < length &&
            status[i + 1] == code)
            return true;
        i += kind == isc_arg_cstring ? 3 : 2; // a counted string: length and pointer
    }
    return false;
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
    // Read in the window and in the terminal alike: each way names the program that takes it.
    text += "; o Firebird desta máquina abre só ODS " + supported +
            ". Liste-o pelo servidor da loja, com a senha de Tarvelo.ini (tarvelo "
            "'servidor:caminho' ou tarvelo-listar 'servidor:caminho'; servidor/porta:caminho "
            "para outra porta)";
    // gbak here restores backups made by Firebird 1.x and 2.x, not those of newer releases.
    if (major == 10 || major == 11)
        text += " ou por uma cópia de segurança do arquivo feita na loja com o gbak "
                "(tarvelo loja.fbk ou tarvelo-listar loja.fbk)";
    return text + '.';
}

std::string HeldExplanation(const ISC_STATUS* status, std::size_t length) {
    if (!HasCode(status, length, isc_already_opened))
        return {};
    return "Outro programa está com este arquivo aberto, e o motor do Firebird deixa um só abri-lo "
           "de cada vez: outra janela do Tarvelo, um tarvelo-listar, o próprio Sorvala com o seu "
           "motor embutido ou outra ferramenta do Firebird sem servidor (isql-fb, gbak). Feche o "
           "outro programa, ou espere que ele termine, e tente de novo.";
}
