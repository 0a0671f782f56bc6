#include "Listar.h"

#include "CleanupRegistry.h"
#include "DBClient.h"
#include "Listing.h"
#include "Login.h"
#include "OpenedStore.h"
#include "RestoreProgress.h"
#include "SqlExpr.h"
#include "StoredDefinitions.h"
#include "Summary.h"
#include "SysUtils.h"

#include <QFile>
#include <QFileDevice>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString kProgram = QStringLiteral("tarvelo-listar");

enum class Format { Table, Csv, Json };

// The grid's column titles, in the grid's order.
const auto kTitles = [] {
    std::array<QString, stored::ListingColumns.size()> titles;
    for (std::size_t i = 0; i < titles.size(); ++i)
        titles[i] = Utf8ToQString(stored::ListingColumns[i].Title);
    return titles;
}();
const QString kDatabaseTitle = QStringLiteral("Banco");

// More connections than this would only make the engines queue for the disks and processors.
constexpr int kMostParallel = 64;
static_assert(kMostParallel <= backup::kMostRestoresAtOnce);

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
    if (arg.startsWith(u"--"))
        return arg.section(u'=', 0, 0);
    return arg.left(2);
}

bool IsPasswordOption(const QString& name) {
    return name == u"--senha" || name == u"--password" || name == u"-p";
}

// A control character is shown as its picture, one column wide, so that a value from the
// database cannot drive the terminal (reset it, rewrite the line, ring) nor shift the table's
// columns: U+2400 plus its code for U+0000-U+001F, U+2421 for DEL, U+FFFD for U+0080-U+009F.
// Messages keep their line feeds, which break their lines.
enum class LineFeeds { Shown, Kept };
bool Hidden(char16_t c, LineFeeds lineFeeds) {
    return (c < 0x20 && !(c == u'\n' && lineFeeds == LineFeeds::Kept)) || (c >= 0x7F && c <= 0x9F);
}
QString Visible(const QString& text, LineFeeds lineFeeds = LineFeeds::Shown) {
    // Most values hold no control character: they are shared, not copied.
    const auto first = std::find_if(text.cbegin(), text.cend(),
                                    [&](QChar c) { return Hidden(c.unicode(), lineFeeds); });
    if (first == text.cend())
        return text;
    QString shown = text;
    for (qsizetype i = first - text.cbegin(); i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        if (!Hidden(c, lineFeeds))
            continue;
        if (c < 0x20)
            shown[i] = QChar(static_cast<char16_t>(0x2400 + c));
        else if (c == 0x7F)
            shown[i] = QChar(0x2421);
        else
            shown[i] = QChar(0xFFFD);
    }
    return shown;
}

// A message for standard error, which may quote a database value or an argument.
QString Message(const QString& text) {
    return Visible(text, LineFeeds::Kept);
}

// A fault in the arguments, told as a usage error.
struct UsageFault {
    QString message;
};

int UsageError(QTextStream& err, const QString& message) {
    err << kProgram << ": " << Message(message) << '\n'
        << "Experimente 'tarvelo-listar --help' para ver as opções.\n";
    err.flush();
    return listar::UsageError;
}

// ---------------------------------------------------------------------------------------------
// Options

// How every database's records are written.
struct Shape {
    Format format = Format::Table;
    bool summary = false;
    // With more than one database, every record starts with its database: in the table, a
    // column this wide.
    bool many = false;
    qsizetype databaseWidth = 0;
};

struct Options {
    Shape shape;
    // How many databases are listed at once.
    int parallel = 0;
    QStringList databases;
};

enum class Answer { None, Help, Version };

// "-f", "--formato" or "--formato=...".
bool IsOption(const QString& arg, QStringView shortName, const QString& longName) {
    return (!shortName.isEmpty() && arg == shortName) || arg == longName ||
           arg.startsWith(longName + u'=');
}

// The value glued to a long option, or else the next argument.
QString TakeValue(const QStringList& args, qsizetype& i, const QString& longName) {
    const QString& arg = args[i];
    if (arg.startsWith(longName + u'='))
        return arg.mid(longName.size() + 1);
    if (i + 1 < args.size())
        return args[++i];
    throw UsageFault{QStringLiteral("falta o valor de %1").arg(arg)};
}

Format FormatNamed(const QString& value) {
    if (value == u"tabela")
        return Format::Table;
    if (value == u"csv")
        return Format::Csv;
    if (value == u"json")
        return Format::Json;
    throw UsageFault{
        QStringLiteral("formato desconhecido: %1 (use tabela, csv ou json)").arg(value)};
}

// Digits only: no sign, no blank, as a script would write it.
int ParallelCount(const QString& value) {
    const bool digits =
        !value.isEmpty() && value.size() <= 4 &&
        std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int count = digits ? value.toInt() : 0;
    if (count < 1 || count > kMostParallel)
        throw UsageFault{
            QStringLiteral("valor inválido de --paralelo: %1 (use um número de 1 a %2)")
                .arg(value)
                .arg(kMostParallel)};
    return count;
}

// One option, with its value if it takes one.
Answer ReadOption(const QStringList& args, qsizetype& i, Options& options) {
    const QString& arg = args[i];
    if (arg == u"-h" || arg == u"--help")
        return Answer::Help;
    if (arg == u"-V" || arg == u"--version")
        return Answer::Version;
    if (IsOption(arg, u"-f", QStringLiteral("--formato")))
        options.shape.format = FormatNamed(TakeValue(args, i, QStringLiteral("--formato")));
    else if (arg == u"--resumo")
        options.shape.summary = true;
    else if (IsOption(arg, {}, QStringLiteral("--paralelo")))
        options.parallel = ParallelCount(TakeValue(args, i, QStringLiteral("--paralelo")));
    else if (IsPasswordOption(OptionName(arg)))
        throw UsageFault{QStringLiteral("a senha não é aceita na linha de comando, onde outros a "
                                        "veriam; ela vem da chave Password da seção [Login] de "
                                        "Tarvelo.ini")};
    else
        throw UsageFault{QStringLiteral("opção desconhecida: %1").arg(OptionName(arg))};
    return Answer::None;
}

// Options and databases in the order typed; after "--" everything is a database.
Answer ReadArguments(const QStringList& args, Options& options) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-")
            options.databases.append(arg);
        else if (arg == u"--")
            optionsEnded = true;
        else if (const Answer answer = ReadOption(args, i, options); answer != Answer::None)
            return answer;
    }
    if (options.databases.isEmpty())
        throw UsageFault{QStringLiteral("falta o BANCO")};
    return Answer::None;
}

// Reads the arguments into `options`. Help, version and usage errors end the command here:
// their status is returned.
std::optional<int> ParseOptions(const QStringList& args, Options& options, QTextStream& out,
                                QTextStream& err) {
    Answer answer = Answer::None;
    try {
        answer = ReadArguments(args, options);
    } catch (const UsageFault& fault) {
        return UsageError(err, fault.message);
    }
    if (answer != Answer::None) {
        if (answer == Answer::Help)
            out << kHelp;
        else
            out << kProgram << ' ' << TARVELO_VERSION << '\n';
        out.flush();
        return listar::Listed;
    }
    if (options.parallel == 0)
        options.parallel = std::max(1, QThread::idealThreadCount());
    Shape& shape = options.shape;
    shape.many = options.databases.size() > 1;
    shape.databaseWidth = kDatabaseTitle.size();
    for (const QString& database : options.databases)
        shape.databaseWidth = std::max(shape.databaseWidth, Visible(database).size());
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Records

// The texts of date values, made once per day: a listing holds far more rows than days.
class DateTexts {
public:
    explicit DateTexts(std::function<QString(QDate)> format) : format_(std::move(format)) {}

    // Empty for an empty date.
    const QString& Of(std::optional<TDateTime> value) {
        static const QString none;
        if (!value)
            return none;
        const int day = DecomposeDateTime(*value).days;
        auto found = texts_.constFind(day);
        if (found == texts_.constEnd())
            found = texts_.insert(day, format_(DateFromDayNumber(day)));
        return *found;
    }
    const QString& At(const TField& field, int row) {
        return Of(field.IsNullAt(row) ? std::nullopt : std::optional(field.AsDateTimeAt(row)));
    }

private:
    std::function<QString(QDate)> format_;
    QHash<int, QString> texts_;
};

QString IsoText(QDate date) {
    return date.toString(Qt::ISODate);
}

// The date as the grid shows it.
DateTexts ShortDates() {
    const QLocale locale = QLocale::system();
    return DateTexts([locale, format = locale.dateFormat(QLocale::ShortFormat)](QDate date) {
        return locale.toString(date, format);
    });
}

QString CsvValue(const QString& value) {
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\r') &&
        !value.contains(u'\n'))
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString JsonString(const QString& value) {
    QString text;
    text.reserve(value.size() + 2);
    text += u'"';
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'"':
            text += QStringLiteral("\\\"");
            break;
        case u'\\':
            text += QStringLiteral("\\\\");
            break;
        case u'\n':
            text += QStringLiteral("\\n");
            break;
        case u'\r':
            text += QStringLiteral("\\r");
            break;
        case u'\t':
            text += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                text += c;
        }
    }
    text += u'"';
    return text;
}

// A JSON date: null when empty.
QString JsonDate(const QString& date) {
    return date.isEmpty() ? QStringLiteral("null") : JsonString(date);
}

// The result table's fields in the grid's order: CodEmpresa, Maquina, PDV, Data.
struct Columns {
    explicit Columns(const TClientDataSet& table)
        : codEmpresa(*table.FieldByName(QStringLiteral("CodEmpresa"))),
          maquina(*table.FieldByName(QStringLiteral("Maquina"))),
          pdv(*table.FieldByName(QStringLiteral("PDV"))),
          data(*table.FieldByName(QStringLiteral("Data"))) {}
    const TField& codEmpresa;
    const TField& maquina;
    const TField& pdv;
    const TField& data;
};

// The table's column widths: a title, or the field's width when wider (a text field never holds
// more characters than its width).
qsizetype FieldWidth(std::string_view name) {
    for (const auto& field : stored::ListingColumns)
        if (field.FieldName == name)
            return field.Size;
    return 0;
}
const qsizetype kBranchWidth = std::max(kTitles[0].size(), FieldWidth("CodEmpresa"));
const qsizetype kMachineWidth = std::max(kTitles[1].size(), FieldWidth("Maquina"));
const qsizetype kPdvWidth = std::max(kTitles[2].size(), FieldWidth("PDV"));

// Appends one line of the table to `text`: cells left-aligned in their widths, two blanks
// between columns, the last cell as it is, no blank at the end.
void AppendLine(QString& text, std::initializer_list<std::pair<const QString*, qsizetype>> cells,
                const QString& last) {
    // Written in place, in room made once: the listing's text grows by some 100,000 lines.
    qsizetype length = last.size() + 1;
    for (const auto& [cell, width] : cells)
        length += std::max(width, cell->size()) + 2;
    const qsizetype start = text.size();
    text.resize(start + length);
    QChar* const begin = text.data() + start;
    QChar* out = begin;
    for (const auto& [cell, width] : cells) {
        out = std::copy(cell->cbegin(), cell->cend(), out);
        out = std::fill_n(out, std::max<qsizetype>(width - cell->size(), 0) + 2, QChar(u' '));
    }
    out = std::copy(last.cbegin(), last.cend(), out);
    while (out != begin && out[-1] == u' ')
        --out;
    *out++ = u'\n';
    text.truncate(out - text.data());
}

// The listing's table: the titles, then the rows (with the database first when there are
// several); control characters shown as their pictures.
QString TableTitles(const Shape& shape) {
    QString line;
    if (shape.many)
        AppendLine(line,
                   {{&kDatabaseTitle, shape.databaseWidth},
                    {&kTitles[0], kBranchWidth},
                    {&kTitles[1], kMachineWidth},
                    {&kTitles[2], kPdvWidth}},
                   kTitles[3]);
    else
        AppendLine(
            line,
            {{&kTitles[0], kBranchWidth}, {&kTitles[1], kMachineWidth}, {&kTitles[2], kPdvWidth}},
            kTitles[3]);
    return line;
}

// The start of a CSV record, or of a JSON object, that names its database.
QString CsvStart(const Shape& shape, const QString& database) {
    return shape.many ? CsvValue(database) + u',' : QString();
}
QString JsonStart(const Shape& shape, const QString& database) {
    return shape.many
               ? QStringLiteral("  {\"banco\": ") + JsonString(database) + QStringLiteral(", ")
               : QStringLiteral("  {");
}

// The listing's rows as text, each added as soon as it is in the result table, so the text is
// ready when the last row arrives: the work overlaps the database's. Table rows show control
// characters as their pictures; CSV rows (RFC 4180: CR LF after every row, quotes only where
// needed) and JSON objects (one a line, a comma and a line break between them) keep the data
// exact.
class RowText {
public:
    RowText(const TClientDataSet& table, const Shape& shape, const QString& database)
        : fields_(table), shape_(shape),
          dates_(shape.format == Format::Table ? ShortDates() : DateTexts(IsoText)),
          start_(shape.format == Format::Table ? Visible(database)
                 : shape.format == Format::Csv ? CsvStart(shape, database)
                                               : JsonStart(shape, database)) {}

    void Add(int row) {
        switch (shape_.format) {
        case Format::Table:
            AddTableRow(row);
            break;
        case Format::Csv:
            AddCsvRow(row);
            break;
        case Format::Json:
            AddJsonRow(row);
            break;
        }
        // Kept as UTF-8, the smaller, a piece at a time.
        if (text_.size() >= kPiece) {
            bytes_ += text_.toUtf8();
            text_.truncate(0);
        }
    }
    QByteArray Take() {
        bytes_ += text_.toUtf8();
        text_.clear();
        return std::move(bytes_);
    }

private:
    void AddTableRow(int row) {
        const QString codEmpresa = Visible(fields_.codEmpresa.AsStringAt(row));
        const QString maquina = Visible(fields_.maquina.AsStringAt(row));
        const QString pdv = Visible(fields_.pdv.AsStringAt(row));
        const QString& data = dates_.At(fields_.data, row);
        if (shape_.many)
            AppendLine(text_,
                       {{&start_, shape_.databaseWidth},
                        {&codEmpresa, kBranchWidth},
                        {&maquina, kMachineWidth},
                        {&pdv, kPdvWidth}},
                       data);
        else
            AppendLine(text_,
                       {{&codEmpresa, kBranchWidth}, {&maquina, kMachineWidth}, {&pdv, kPdvWidth}},
                       data);
    }
    void AddCsvRow(int row) {
        text_ += start_;
        text_ += CsvValue(fields_.codEmpresa.AsStringAt(row));
        text_ += u',';
        text_ += CsvValue(fields_.maquina.AsStringAt(row));
        text_ += u',';
        text_ += CsvValue(fields_.pdv.AsStringAt(row));
        text_ += u',';
        text_ += dates_.At(fields_.data, row);
        text_ += QStringLiteral("\r\n");
    }
    void AddJsonRow(int row) {
        if (row > 0)
            text_ += QStringLiteral(",\n");
        text_ += start_;
        text_ += QStringLiteral("\"CodEmpresa\": ");
        text_ += JsonString(fields_.codEmpresa.AsStringAt(row));
        text_ += QStringLiteral(", \"Maquina\": ");
        text_ += JsonString(fields_.maquina.AsStringAt(row));
        text_ += QStringLiteral(", \"PDV\": ");
        text_ += JsonString(fields_.pdv.AsStringAt(row));
        text_ += QStringLiteral(", \"Data\": ");
        text_ += JsonDate(dates_.At(fields_.data, row));
        text_ += u'}';
    }

    const Columns fields_;
    const Shape& shape_;
    DateTexts dates_;
    // The database as a table's first cell, or the start of each CSV record or JSON object.
    const QString start_;
    static constexpr qsizetype kPiece = 64 * 1024;
    QString text_;
    QByteArray bytes_;
};

// A stored value in the summary's table: NULL as the word nulo; a number written only with
// digits as it is; any other value in quotes, so that its blanks show and a value that only
// looks like a number is seen as what it is.
QString ShownValue(const listing::StoredText& value) {
    if (!value)
        return QStringLiteral("nulo");
    const bool digits =
        !value->isEmpty() &&
        std::all_of(value->cbegin(), value->cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits ? *value : u'"' + Visible(*value) + u'"';
}

// A free number, or why there is none.
QString ShownFree(const std::optional<QString>& number) {
    return number ? *number
                  : QStringLiteral("nenhum com %1 dígitos (a largura do campo PDV)")
                        .arg(listing::PdvWidth());
}

QString SummaryLabel(const QString& label) {
    return (QStringLiteral("  ") + label).leftJustified(23);
}

// One block per branch, a blank line between blocks.
QString SummaryTable(const QList<listing::BranchSummary>& branches, const Shape& shape,
                     const QString& database) {
    DateTexts dates = ShortDates();
    QString text;
    for (const listing::BranchSummary& branch : branches) {
        if (!text.isEmpty())
            text += u'\n';
        if (shape.many)
            text += kDatabaseTitle + u' ' + Visible(database) + QStringLiteral(", ");
        text += QStringLiteral("Filial ") + ShownValue(branch.codEmpresa) + u'\n';
        QStringList inUse;
        for (const listing::StoredText& pdv : branch.inUse)
            inUse.append(ShownValue(pdv));
        text += SummaryLabel(QStringLiteral("Nº Seq. PDV em uso:")) + inUse.join(u", ") + u'\n';
        text += SummaryLabel(QStringLiteral("Menor livre:")) + ShownFree(branch.lowestFree) + u'\n';
        text +=
            SummaryLabel(QStringLiteral("Após o maior:")) + ShownFree(branch.afterHighest) + u'\n';
        if (branch.shared.isEmpty())
            text += SummaryLabel(QStringLiteral("Compartilhado:")) + QStringLiteral("nenhum\n");
        for (const listing::SharedNumber& shared : branch.shared) {
            text += SummaryLabel(QStringLiteral("Compartilhado:")) + ShownValue(shared.pdv) + u'\n';
            const QString indent = QStringLiteral("    ");
            text += indent;
            AppendLine(text, {{&kTitles[1], kMachineWidth}, {&kTitles[2], kPdvWidth}}, kTitles[3]);
            for (const listing::MachineUse& use : shared.machines) {
                const QString maquina = ShownValue(use.maquina);
                const QString pdv = ShownValue(use.pdv);
                text += indent;
                AppendLine(text, {{&maquina, kMachineWidth}, {&pdv, kPdvWidth}},
                           dates.Of(use.data));
            }
        }
    }
    return text;
}

// A stored value as a CSV field: NULL as an empty field, an empty text as "" (quoted), so the
// two stay apart.
QString CsvStored(const listing::StoredText& value) {
    if (!value)
        return {};
    return value->isEmpty() ? QStringLiteral("\"\"") : CsvValue(*value);
}

// Records of four kinds, told by the first field: uso (a PDV value in use), compartilhado (a
// machine of a shared value, with the value it holds and its latest date), livre (the branch's
// lowest free number) and apos_maior (the number after the highest in use); a free number that
// does not fit the PDV field is an empty field.
QString SummaryCsv(const QList<listing::BranchSummary>& branches, const Shape& shape,
                   const QString& database) {
    DateTexts dates(IsoText);
    const QString start = CsvStart(shape, database);
    QString text;
    for (const listing::BranchSummary& branch : branches) {
        const QString codEmpresa = CsvStored(branch.codEmpresa);
        for (const listing::StoredText& pdv : branch.inUse)
            text += start + QStringLiteral("uso,") + codEmpresa + u',' + CsvStored(pdv) +
                    QStringLiteral(",,\r\n");
        for (const listing::SharedNumber& shared : branch.shared)
            for (const listing::MachineUse& use : shared.machines)
                text += start + QStringLiteral("compartilhado,") + codEmpresa + u',' +
                        CsvStored(use.pdv) + u',' + CsvStored(use.maquina) + u',' +
                        dates.Of(use.data) + QStringLiteral("\r\n");
        text += start + QStringLiteral("livre,") + codEmpresa + u',' +
                branch.lowestFree.value_or(QString()) + QStringLiteral(",,\r\n");
        text += start + QStringLiteral("apos_maior,") + codEmpresa + u',' +
                branch.afterHighest.value_or(QString()) + QStringLiteral(",,\r\n");
    }
    return text;
}

// A stored value as JSON: null for NULL.
QString JsonStored(const listing::StoredText& value) {
    return value ? JsonString(*value) : QStringLiteral("null");
}

// One object per branch, the shared values and their machines nested in it.
QString SummaryJson(const QList<listing::BranchSummary>& branches, const Shape& shape,
                    const QString& database) {
    DateTexts dates(IsoText);
    const QString start = JsonStart(shape, database);
    QStringList objects;
    for (const listing::BranchSummary& branch : branches) {
        QStringList inUse;
        for (const listing::StoredText& pdv : branch.inUse)
            inUse.append(JsonStored(pdv));
        QStringList shared;
        for (const listing::SharedNumber& number : branch.shared) {
            QStringList machines;
            for (const listing::MachineUse& use : number.machines)
                machines.append(QStringLiteral("{\"Maquina\": ") + JsonStored(use.maquina) +
                                QStringLiteral(", \"PDV\": ") + JsonStored(use.pdv) +
                                QStringLiteral(", \"Data\": ") + JsonString(dates.Of(use.data)) +
                                u'}');
            shared.append(QStringLiteral("{\"PDV\": ") + JsonStored(number.pdv) +
                          QStringLiteral(", \"Maquinas\": [") + machines.join(u", ") +
                          QStringLiteral("]}"));
        }
        objects.append(start + QStringLiteral("\"CodEmpresa\": ") + JsonStored(branch.codEmpresa) +
                       QStringLiteral(", \"EmUso\": [") + inUse.join(u", ") +
                       QStringLiteral("], \"Compartilhados\": [") + shared.join(u", ") +
                       QStringLiteral("], \"Livre\": ") + JsonStored(branch.lowestFree) +
                       QStringLiteral(", \"AposMaior\": ") + JsonStored(branch.afterHighest) +
                       u'}');
    }
    return objects.join(QStringLiteral(",\n"));
}

// One database's summary, without what opens and closes the whole output.
QString SummaryText(const QList<listing::StoredRow>& rows, const Shape& shape,
                    const QString& database) {
    const QList<listing::BranchSummary> branches = listing::Summarise(rows);
    switch (shape.format) {
    case Format::Table:
        return SummaryTable(branches, shape, database);
    case Format::Csv:
        return SummaryCsv(branches, shape, database);
    case Format::Json:
        return SummaryJson(branches, shape, database);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// One database

// What one database gave: its records for standard output (UTF-8), its messages for standard
// error (each line ended) and its status.
struct Listed {
    int status = listar::Listed;
    QByteArray records;
    QString messages;
};

// Connects to one database, lists it and writes its records. Runs in a thread of its own when
// several databases are listed at once: each call has its own connection, and with it its own
// driver worker process, which it ends before returning.
Listed ListOne(const QString& database, const QString& password, const Shape& shape,
               QTextStream& progress) {
    Listed listed;
    TClientDataSet table;
    table.setObjectName(QStringLiteral("cdsDados"));
    listing::CreateResultTable(table);
    RowText rows(table, shape, database);
    // The summary counts the values as stored, not as the table's fields cut them.
    QList<listing::StoredRow> storedRows;
    // A backup is listed from a restored copy, which lives until the connection has ended.
    listing::OpenedStore store;
    try {
        RestoreProgress line(progress, [](const QString& text) { return Visible(text); });
        store = listing::OpenStore(database, "tarvelo-listar", line.Callback());
    } catch (const backup::Failure& e) {
        listed.status = listar::NoConnection;
        listed.messages = listing::ConnectFailureText + u'\n' + Message(e.Reason()) + u'\n';
        return listed;
    }
    {
        TSQLConnection connection;
        LoadStoredSettings(connection);
        try {
            ConnectTo(connection, store.ConnectTo(), password);
        } catch (const Exception& e) {
            // The window breaks the line with a lone CR; a terminal needs a line feed.
            listed.status = listar::NoConnection;
            listed.messages = listing::ConnectFailureText + u'\n' + Message(e.Message()) + u'\n';
            return listed;
        }
        // As in the window: the warning when the table holds nothing, also before the report
        // of a failed listing.
        const auto nothingFound = [&] { listed.messages = listing::NothingFoundText + u'\n'; };
        const auto failed = [&](const QString& reason) {
            listed.status = listar::ListingFailed;
            listed.messages += Message(ErrorReportText(reason)) + u'\n';
            return listed;
        };
        try {
            listing::Load(
                connection, table, nothingFound,
                [&](int row) {
                    if (!shape.summary)
                        rows.Add(row);
                },
                shape.summary
                    ? std::function([&](const listing::StoredRow& row) { storedRows.append(row); })
                    : std::function<void(const listing::StoredRow&)>());
        } catch (const Exception& e) {
            return failed(e.Message());
        } catch (const std::exception& e) {
            return failed(QString::fromLocal8Bit(e.what()));
        }
    }
    listed.records =
        shape.summary ? SummaryText(storedRows, shape, database).toUtf8() : rows.Take();
    if (table.IsEmpty())
        listed.status = listar::NothingFound;
    return listed;
}

// A failure nobody foresaw, in a thread, is the database's listing failure, not the end of the
// program.
Listed ListOneSafely(const QString& database, const QString& password, const Shape& shape,
                     QTextStream& progress) {
    try {
        return ListOne(database, password, shape, progress);
    } catch (const std::exception& e) {
        return {listar::ListingFailed,
                {},
                Message(ErrorReportText(QString::fromLocal8Bit(e.what()))) + u'\n'};
    }
}

// ---------------------------------------------------------------------------------------------
// Every database

// What tells one store from another: a file on this machine by its device and inode, whatever
// the name that reaches it (./, .., a link), as the engine holds it; a server's database by its
// name.
QString StoreIdentity(const QString& database) {
    const QByteArray name = QFile::encodeName(database);
    struct stat info {};
    if ((name.startsWith('/') || !name.contains(':')) && stat(name.constData(), &info) == 0)
        return QStringLiteral("\x01%1:%2").arg(info.st_dev).arg(info.st_ino);
    return database;
}

// Where each database's listing comes from: the same database named twice is listed once (an
// embedded engine holds its file alone) and handed over at each place.
struct Places {
    explicit Places(const QStringList& databases) {
        const auto count = static_cast<std::size_t>(databases.size());
        source.resize(count);
        lastUse.resize(count);
        QHash<QString, std::size_t> firstPlace;
        for (std::size_t i = 0; i < count; ++i) {
            const QString store = StoreIdentity(databases[static_cast<qsizetype>(i)]);
            source[i] = firstPlace.value(store, i);
            if (source[i] == i) {
                firstPlace.insert(store, i);
                listed.push_back(i);
            }
            lastUse[source[i]] = i;
        }
    }
    // The place whose listing is shown at each place, and the last place that shows it.
    std::vector<std::size_t> source, lastUse;
    // The places that are listed, in order.
    std::vector<std::size_t> listed;
};

// Threads that are joined however their scope is left.
class Workers {
public:
    Workers(std::size_t count, const std::function<void()>& work) {
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back(work);
    }
    ~Workers() {
        for (std::thread& thread : threads_)
            thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

private:
    std::vector<std::thread> threads_;
};

// Lists the databases, up to `parallel` at once, each in a thread of its own, and hands each
// result to `take` in the order given, as soon as it and those before it are done: the output's
// order does not depend on which database finishes first.
void ListInOrder(const QStringList& databases, int parallel,
                 const std::function<Listed(const QString&)>& list,
                 const std::function<void(const QString&, const Listed&)>& take) {
    const Places places(databases);
    std::vector<std::optional<Listed>> results(places.source.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t next = 0;
    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == places.listed.size())
                    return;
                i = places.listed[next++];
            }
            Listed listed = list(databases[static_cast<qsizetype>(i)]);
            {
                const std::lock_guard lock(mutex);
                results[i] = std::move(listed);
            }
            finished.notify_all();
        }
    };
    // One database, or one at a time: no thread is needed.
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(parallel), places.listed.size());
    const Workers workers(threads > 1 ? threads : 0, work);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::size_t from = places.source[i];
        if (threads <= 1 && from == i)
            results[i] = list(databases[static_cast<qsizetype>(i)]);
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return results[from].has_value(); });
        }
        // Written once, before it was signalled: read without the lock.
        take(databases[static_cast<qsizetype>(i)], *results[from]);
        if (places.lastUse[from] == i)
            results[from].reset();
    }
}

// The whole standard output and error: what opens the output once, each database's records in
// the order given, what closes it; each database's messages, prefixed with the database when
// there are several. The status is the worst of all, the highest number: 64 usage, 3 listing
// failure, 2 no connection, 1 nothing found, 0 listed.
class Output {
public:
    Output(const Shape& shape, QTextStream& out, QTextStream& err)
        : shape_(shape), out_(out), err_(err) {
        if (shape.format == Format::Json) {
            opening_ = QStringLiteral("[\n");
            separator_ = QStringLiteral(",\n");
            closing_ = QStringLiteral("\n]\n");
            empty_ = QStringLiteral("[]\n");
        } else if (shape.format == Format::Csv) {
            opening_ = shape.many ? QStringLiteral("banco,") : QString();
            opening_ += shape.summary ? QStringLiteral("Registro,CodEmpresa,PDV,Maquina,Data\r\n")
                                      : QStringLiteral("CodEmpresa,Maquina,PDV,Data\r\n");
            openOnSuccess_ = true;
        } else if (shape.summary) {
            separator_ = QStringLiteral("\n");
        } else {
            opening_ = TableTitles(shape);
            openOnSuccess_ = true;
        }
    }

    void Add(const QString& database, const Listed& listed) {
        status_ = std::max(status_, listed.status);
        const bool succeeded =
            listed.status == listar::Listed || listed.status == listar::NothingFound;
        succeeded_ = succeeded_ || succeeded;
        if (succeeded && openOnSuccess_)
            Open();
        if (!listed.records.isEmpty()) {
            if (opened_ && hasRecords_)
                Write(separator_.toUtf8());
            Open();
            Write(listed.records);
            hasRecords_ = true;
        }
        out_.flush();
        if (!listed.messages.isEmpty()) {
            err_ << (shape_.many
                         ? Prefixed(Visible(database) + QStringLiteral(": "), listed.messages)
                         : listed.messages);
            err_.flush();
        }
    }

    int Finish() {
        if (hasRecords_)
            Write(closing_.toUtf8());
        else if (succeeded_ && !opened_)
            Write(empty_.toUtf8());
        out_.flush();
        if (!writeFailure_.isEmpty()) {
            err_ << QStringLiteral("Não foi possível escrever a saída (%1); ela está incompleta.\n")
                        .arg(writeFailure_);
            err_.flush();
            return listar::OutputFailed;
        }
        return status_;
    }

private:
    void Open() {
        if (opened_)
            return;
        opened_ = true;
        Write(opening_.toUtf8());
    }

    // Records are UTF-8 already: they go to the stream's device as they are.
    void Write(const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        out_.flush();
        if (QIODevice* device = out_.device()) {
            auto* file = qobject_cast<QFileDevice*>(device);
            if ((device->write(bytes) != bytes.size() || (file && !file->flush())) &&
                writeFailure_.isEmpty())
                writeFailure_ = device->errorString();
        } else
            out_ << QString::fromUtf8(bytes);
    }

    static QString Prefixed(const QString& prefix, const QString& lines) {
        QString text;
        for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts))
            text += prefix + line + u'\n';
        return text;
    }

    const Shape& shape_;
    QTextStream& out_;
    QTextStream& err_;
    QString opening_, separator_, closing_, empty_;
    // The titles (table, CSV) come with the first database listed, even with no row, as JSON's
    // empty list does: an empty store gives each format's frame with no record in it.
    bool openOnSuccess_ = false;
    bool opened_ = false;
    bool hasRecords_ = false;
    bool succeeded_ = false;
    int status_ = listar::Listed;
    QString writeFailure_; // why the first write that failed did
};

} // namespace

int RunListar(const QStringList& args, QTextStream& out, QTextStream& err) {
    Options options;
    if (const std::optional<int> answered = ParseOptions(args, options, out, err))
        return *answered;
    const QString password = LoginPassword();
    // Qt reads the system's locale on first use; that happens here, before any thread starts,
    // and the threads only read it.
    QLocale::system();
    Output output(options.shape, out, err);
    // A restore's progress line only when it has the terminal to itself.
    QTextStream quiet;
    QTextStream& progress = options.databases.size() == 1 ? err : quiet;
    ListInOrder(
        options.databases, options.parallel,
        [&](const QString& database) {
            return ListOneSafely(database, password, options.shape, progress);
        },
        [&](const QString& database, const Listed& listed) { output.Add(database, listed); });
    return output.Finish();
}
