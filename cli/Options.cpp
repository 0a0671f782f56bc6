/*
 * Turns the argument list into Options, or answers the command on the spot with a status.
 * ReadArguments walks the list and hands each option to ReadOption, and the index they share by
 * reference lets TakeValue consume the argument after an option. Faults travel up as UsageFault
 * and are caught in ParseOptions alone, which prints them. When no status comes back, the number
 * of parallel listings and the parts of Shape that depend on the whole list of databases are
 * filled in as well.
 */
#include "Options.h"

#include "CleanupRegistry.h"
#include "Listar.h"
#include "SysUtils.h"

#include <QTextStream>
#include <QThread>
#include <algorithm>

namespace listar {

// Any database listed may be a backup that has to be restored, so the largest N accepted by
// --paralelo may not exceed the restores provided for. Raising one constant past the other stops
// the build.
static_assert(kMostParallel <= backup::kMostRestoresAtOnce);

// The base class gets a UTF-8 copy for what(); the QString is kept beside it so that the message
// is printed without converting it back.
UsageFault::UsageFault(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

namespace {

// The range of --paralelo, the format names and the exit statuses are written out by hand here. A
// change to kMostParallel, FormatNamed or Status needs the same change in this text.
const QString kHelp = QStringLiteral(
    "Uso: tarvelo-listar [opções] BANCO...\n"
    "\n"
    "Lista os números de PDV em uso no banco de dados de uma loja do Sorvala: uma linha\n"
    "por filial, máquina e número de PDV da tabela Encerra, com a data do último movimento.\n"
    "\n"
    "BANCO é o banco como o cliente do Firebird o aceita: um caminho local, ou\n"
    "servidor:/caminho ou servidor/porta:/caminho para um servidor.\n"
    "\n"
    "BANCO pode ser também uma cópia de segurança do gbak (Firebird 1.5 a 3.0), reconhecida\n"
    "pelo conteúdo: ela é restaurada numa pasta temporária ($TMPDIR ou /tmp), listada como o\n"
    "banco e apagada; o arquivo da cópia não muda. Exemplo: tarvelo-listar loja.fbk\n"
    "\n"
    "Abrem aqui os bancos do Firebird 3 (estrutura ODS 12). Um banco do Firebird 1.5 a 2.5\n"
    "abre pelo servidor da loja, com a senha de Tarvelo.ini\n"
    "(tarvelo-listar 'loja1:C:\\Sorvala\\LOJA.FB'), ou por uma cópia de segurança feita na\n"
    "loja com o gbak; um do Firebird 4 ou 5, só pelo servidor da loja\n"
    "('loja1/3050:C:\\Sorvala\\LOJA.FB').\n"
    "\n"
    "Opções:\n"
    "  -f, --formato FORMATO  tabela (padrão), csv ou json\n"
    "      --resumo           por filial: os números de PDV em uso, os usados por mais de uma\n"
    "                         máquina (compartilhados), o menor número livre e o seguinte\n"
    "                         ao maior em uso\n"
    "      --paralelo N       quantos bancos listar ao mesmo tempo (N só com algarismos,\n"
    "                         de 1 a 64; padrão: o número de processadores)\n"
    "  -h, --help             mostra esta ajuda e termina\n"
    "  -V, --version          mostra a versão e termina\n"
    "\n"
    "Resumo: os valores como estão gravados (inteiros, com os seus espaços, NULL distinto do\n"
    "vazio). Os números de PDV em ordem numérica (0001, 1 e \" 1\" são o mesmo número, cada\n"
    "grafia aparece); um valor que não é número vem depois e não conta. Na tabela, um valor\n"
    "só de algarismos aparece como está, qualquer outro entre aspas, NULL como nulo. Menor\n"
    "livre: o menor número positivo fora de uso; Após o maior: o seguinte ao maior em uso;\n"
    "ambos com a largura do campo PDV (0003), ou \"nenhum com 4 dígitos\" quando não cabem.\n"
    "Compartilhado: um valor de PDV usado por mais de uma máquina na filial, com cada\n"
    "máquina, o valor que ela guarda e a sua última data, a mais recente primeiro. Em csv,\n"
    "um registro por linha no campo Registro: uso (um por PDV em uso), compartilhado (um por\n"
    "máquina de um PDV compartilhado, com o seu PDV, Maquina e Data), livre (o menor livre\n"
    "da filial) e apos_maior (o seguinte ao maior), com os campos\n"
    "Registro,CodEmpresa,PDV,Maquina,Data; um campo vazio é NULL ou nenhum livre, \"\" o\n"
    "texto vazio. Em json, um objeto por filial: CodEmpresa, EmUso (lista), Compartilhados\n"
    "(lista de {PDV, Maquinas: [{Maquina, PDV, Data}]}), Livre e AposMaior; null é NULL ou\n"
    "nenhum livre.\n"
    "\n"
    "Um banco sem linhas dá a moldura de cada formato sem registros: os títulos da tabela, o\n"
    "cabeçalho do csv, [] em json (no resumo em tabela, nada). A data em json e csv é sempre\n"
    "AAAA-MM-DD; um movimento sem data sai como a data zero, 1899-12-30.\n"
    "\n"
    "Vários bancos: cada linha (ou registro do resumo) começa pelo banco de onde veio\n"
    "(coluna Banco da tabela, campo banco em csv e json); a saída segue a ordem dos bancos\n"
    "na linha de comando. Cada banco tem a sua conexão; um banco que falha não para os\n"
    "outros, e a sua mensagem vai para a saída de erro precedida pelo banco. Um mesmo banco\n"
    "dado duas vezes é lido uma vez.\n"
    "\n"
    "Na tabela e nas mensagens, cada caractere de controle aparece como o seu símbolo, de uma\n"
    "coluna (U+0000 a U+001F como U+2400 a U+241F, DEL como U+2421, U+0080 a U+009F como\n"
    "U+FFFD), exceto a quebra de linha das mensagens; csv e json trazem os dados exatos (os\n"
    "bytes 0x81, 0x8D, 0x8F, 0x90 e 0x9D, que o Windows-1252 deixa sem letra, como U+0081,\n"
    "U+008D, U+008F, U+0090 e U+009D, como o Windows os converte).\n"
    "\n"
    "O usuário é SYSDBA. A senha nunca é dada na linha de comando: vem da chave Password\n"
    "da seção [Login] de $XDG_CONFIG_HOME/Tarvelo/Tarvelo.ini (padrão: ~/.config), ou de\n"
    "/etc/xdg/Tarvelo/Tarvelo.ini. Detalhes em man tarvelo-listar.\n"
    "\n"
    "Situação de saída: 0 linhas listadas, 1 nada encontrado, 2 sem conexão,\n"
    "3 falha na listagem (como na janela, depois do aviso de nada encontrado quando nada\n"
    "foi lido), 64 erro de uso, 74 a saída não pôde ser escrita (fechada, disco cheio;\n"
    "o que saiu está incompleto). Com vários bancos, a pior de todas, nesta ordem:\n"
    "74, 64, 3, 2, 1, 0.\n");

// The name of an option as typed, without any value glued to it, so that a value (a password
// typed by mistake, say) is never echoed.
QString OptionName(const QString& arg) {
    // `--senha=abc` gives `--senha`. A short option keeps its dash and one letter, so `-pabc`
    // gives `-p`.
    if (arg.startsWith(u"--"))
        return arg.section(u'=', 0, 0);
    return arg.left(2);
}

// Expects a name already cut by OptionName, which is how a password glued to its option is
// recognised too.
bool IsPasswordOption(const QString& name) {
    return name == u"--senha" || name == u"--password" || name == u"-p";
}

// The message may quote what was typed, so it passes through VisibleText before it reaches the
// terminal.
int ReportUsageError(QTextStream& err, const QString& message) {
    err << kProgram << ": " << VisibleText(message, LineFeeds::Kept) << '\n'
        << "Experimente 'tarvelo-listar --help' para ver as opções.\n";
    err.flush();
    return UsageError;
}

enum class Answer { None, Help, Version };

// "-f", "--formato" or "--formato=...".
bool IsOption(const QString& arg, QStringView shortName, const QString& longName) {
    // The long name must match whole or be followed by an equals sign, so `--formatos` is not
    // taken for `--formato`. A short name has to stand alone, with its value in the next argument.
    // An option without a short name passes an empty one, which must not match an empty argument.
    return (!shortName.isEmpty() && arg == shortName) || arg == longName ||
           arg.startsWith(longName + u'=');
}

// The value glued to a long option, or else the next argument.
QString TakeValue(const QStringList& args, qsizetype& i, const QString& longName) {
    // Refers to the option itself, also after `i` moves on, so the fault below names it as typed:
    // `-f` or `--formato`.
    const QString& arg = args[i];
    // `--formato=csv` is cut after 9 + 1 characters, leaving `csv`. Nothing after the equals sign
    // gives an empty value, which FormatNamed and ParallelCount both refuse.
    if (arg.startsWith(longName + u'='))
        return arg.mid(longName.size() + 1);
    // Moving `i` keeps the loop in ReadArguments from reading the value again as a database. The
    // next argument is taken whatever it looks like: in `-f --resumo` the format is `--resumo`,
    // and FormatNamed refuses it.
    if (i + 1 < args.size())
        return args[++i];
    throw UsageFault(QStringLiteral("falta o valor de %1").arg(arg));
}

Format FormatNamed(const QString& value) {
    if (value == u"tabela")
        return Format::Table;
    if (value == u"csv")
        return Format::Csv;
    if (value == u"json")
        return Format::Json;
    throw UsageFault(
        QStringLiteral("formato desconhecido: %1 (use tabela, csv ou json)").arg(value));
}

// Digits only: no sign, no blank, as a script would write it.
int ParallelCount(const QString& value) {
    // Four characters at most keep toInt far from overflow. `0064` is accepted as 64, while
    // `00064`, `+8` and digits of other scripts are refused.
    const bool digits =
        !value.isEmpty() && value.size() <= 4 &&
        std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // A malformed value becomes 0, which the range test below rejects, so both faults share one
    // message.
    const int count = digits ? value.toInt() : 0;
    if (count < 1 || count > kMostParallel)
        throw UsageFault(
            QStringLiteral("valor inválido de --paralelo: %1 (use um número de 1 a %2)")
                .arg(value)
                .arg(kMostParallel));
    return count;
}

// One option, with its value if it takes one.
Answer ReadOption(const QStringList& args, qsizetype& i, Options& options) {
    const QString& arg = args[i];
    if (arg == u"-h" || arg == u"--help")
        return Answer::Help;
    if (arg == u"-V" || arg == u"--version")
        return Answer::Version;
    // An option given twice keeps its last value. The password test comes before the unknown
    // option, so that its user learns where the password is read from.
    if (IsOption(arg, u"-f", QStringLiteral("--formato")))
        options.shape.format = FormatNamed(TakeValue(args, i, QStringLiteral("--formato")));
    else if (arg == u"--resumo")
        options.shape.summary = true;
    else if (IsOption(arg, {}, QStringLiteral("--paralelo")))
        options.parallel = ParallelCount(TakeValue(args, i, QStringLiteral("--paralelo")));
    else if (IsPasswordOption(OptionName(arg)))
        throw UsageFault(QStringLiteral("a senha não é aceita na linha de comando, onde outros a "
                                        "veriam; ela vem da chave Password da seção [Login] de "
                                        "Tarvelo.ini"));
    else
        throw UsageFault(QStringLiteral("opção desconhecida: %1").arg(OptionName(arg)));
    return Answer::None;
}

// Options and databases in the order typed; after "--" everything is a database.
Answer ReadArguments(const QStringList& args, Options& options) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone dash and an empty argument count as databases. After `--`, so does `-f`.
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-")
            options.databases.append(arg);
        else if (arg == u"--")
            optionsEnded = true;
        else if (const Answer answer = ReadOption(args, i, options); answer != Answer::None)
            return answer;
    }
    // Checked only once all arguments are read, so that help and version, which return earlier,
    // need no database.
    if (options.databases.isEmpty())
        throw UsageFault(QStringLiteral("falta o BANCO"));
    return Answer::None;
}

} // namespace

// The caller passes Options with its default values. When a status is returned they may be partly
// filled and are not to be used.
std::optional<int> ParseOptions(const QStringList& args, Options& options, QTextStream& out,
                                QTextStream& err) {
    Answer answer = Answer::None;
    try {
        answer = ReadArguments(args, options);
    } catch (const UsageFault& fault) {
        return ReportUsageError(err, fault.Message());
    }
    if (answer != Answer::None) {
        if (answer == Answer::Help)
            out << kHelp;
        else
            out << kProgram << ' ' << TARVELO_VERSION << '\n';
        out.flush();
        return Listed;
    }
    // Zero can only mean that --paralelo was not given, as ParallelCount never returns it.
    if (options.parallel == 0)
        options.parallel = std::max(1, QThread::idealThreadCount());
    Shape& shape = options.shape;
    shape.many = options.databases.size() > 1;
    // The width starts from the title's 5 characters and grows to the longest name, measured in
    // the form VisibleText shows: with `a.fb` and `loja.fbk` it is 8.
    shape.databaseWidth = kDatabaseTitle.size();
    for (const QString& database : options.databases)
        shape.databaseWidth = std::max(shape.databaseWidth, VisibleText(database).size());
    return std::nullopt;
}

} // namespace listar
