#include "Listar.h"

#include "Backup.h"
#include "DBClient.h"
#include "Listing.h"
#include "Login.h"
#include "SqlExpr.h"
#include "StoredDefinitions.h"
#include "SysUtils.h"

#include <QHash>
#include <QLocale>
#include <QTextStream>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace {

const QString kProgram = QStringLiteral("tarvelo-listar");
constexpr QStringView kFormatoPrefix = u"--formato=";

enum class Format { Table, Csv, Json };

// The grid's column titles, in the grid's order.
const auto kTitles = [] {
    std::array<QString, stored::ListingColumns.size()> titles;
    for (std::size_t i = 0; i < titles.size(); ++i)
        titles[i] = Utf8ToQString(stored::ListingColumns[i].Title);
    return titles;
}();

const QString kHelp = QStringLiteral(
    "Uso: tarvelo-listar [opções] BANCO\n"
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
    "Opções:\n"
    "  -f, --formato FORMATO  tabela (padrão), csv ou json\n"
    "  -h, --help             mostra esta ajuda e termina\n"
    "  -V, --version          mostra a versão e termina\n"
    "\n"
    "Na tabela e nas mensagens, cada caractere de controle aparece como o seu símbolo, de uma\n"
    "coluna (U+0000 a U+001F como U+2400 a U+241F, DEL como U+2421, U+0080 a U+009F como\n"
    "U+FFFD), exceto a quebra de linha das mensagens; csv e json trazem os dados exatos.\n"
    "\n"
    "O usuário é SYSDBA. A senha nunca é dada na linha de comando: vem da chave Password\n"
    "da seção [Login] de ~/.config/Tarvelo/Tarvelo.ini (ou /etc/xdg/Tarvelo/Tarvelo.ini).\n"
    "\n"
    "Situação de saída: 0 linhas listadas, 1 nada encontrado, 2 sem conexão,\n"
    "3 falha na listagem, 64 erro de uso.\n");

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
QString Visible(const QString& text, LineFeeds lineFeeds = LineFeeds::Shown) {
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        if (c < 0x20 && !(c == u'\n' && lineFeeds == LineFeeds::Kept))
            shown[i] = QChar(static_cast<char16_t>(0x2400 + c));
        else if (c == 0x7F)
            shown[i] = QChar(0x2421);
        else if (c >= 0x80 && c <= 0x9F)
            shown[i] = QChar(0xFFFD);
    }
    return shown;
}

// A message for standard error, which may quote a database value or an argument.
QString Message(const QString& text) {
    return Visible(text, LineFeeds::Kept);
}

int UsageError(QTextStream& err, const QString& message) {
    err << kProgram << ": " << Message(message) << '\n'
        << "Experimente 'tarvelo-listar --help' para ver as opções.\n";
    err.flush();
    return listar::UsageError;
}

// The texts of a date field's values, made once per day: a listing holds far more rows than days.
class DateTexts {
public:
    explicit DateTexts(std::function<QString(QDate)> format) : format_(std::move(format)) {}

    // Empty for an empty date.
    const QString& At(const TField& field, int row) {
        static const QString none;
        if (field.IsNullAt(row))
            return none;
        const TDateTime value = field.AsDateTimeAt(row);
        const int day = DecomposeDateTime(value).days;
        auto found = texts_.constFind(day);
        if (found == texts_.constEnd())
            found = texts_.insert(day, format_(DateFromDayNumber(day)));
        return *found;
    }

private:
    std::function<QString(QDate)> format_;
    QHash<int, QString> texts_;
};

QString IsoText(QDate date) {
    return date.toString(Qt::ISODate);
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

// Titles and rows left-aligned, two blanks between columns; the date as the grid shows it.
// Control characters are shown as their pictures.
void WriteTable(const TClientDataSet& table, QTextStream& out) {
    const Columns fields(table);
    // A text field never holds more characters than its width.
    const std::array<qsizetype, 3> widths{
        std::max<qsizetype>(kTitles[0].size(), fields.codEmpresa.Size()),
        std::max<qsizetype>(kTitles[1].size(), fields.maquina.Size()),
        std::max<qsizetype>(kTitles[2].size(), fields.pdv.Size())};
    QString line;
    const auto write = [&](const QString& a, const QString& b, const QString& c, const QString& d) {
        line.clear();
        for (const auto& [text, width] :
             {std::pair{&a, widths[0]}, std::pair{&b, widths[1]}, std::pair{&c, widths[2]}}) {
            line += *text;
            line.resize(line.size() + width - text->size() + 2, u' ');
        }
        line += d;
        while (line.endsWith(u' '))
            line.chop(1);
        line += u'\n';
        out << line;
    };
    const QLocale locale = QLocale::system();
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    DateTexts dates([&](QDate date) { return locale.toString(date, shortFormat); });
    write(kTitles[0], kTitles[1], kTitles[2], kTitles[3]);
    for (int row = 0, count = table.RecordCount(); row < count; ++row)
        write(Visible(fields.codEmpresa.AsStringAt(row)), Visible(fields.maquina.AsStringAt(row)),
              Visible(fields.pdv.AsStringAt(row)), dates.At(fields.data, row));
}

// RFC 4180: a header row, CR LF after every row, quotes only where needed.
void WriteCsv(const TClientDataSet& table, QTextStream& out) {
    const Columns fields(table);
    DateTexts dates(IsoText);
    out << "CodEmpresa,Maquina,PDV,Data\r\n";
    QString line;
    for (int row = 0, count = table.RecordCount(); row < count; ++row) {
        line.clear();
        line += CsvValue(fields.codEmpresa.AsStringAt(row));
        line += u',';
        line += CsvValue(fields.maquina.AsStringAt(row));
        line += u',';
        line += CsvValue(fields.pdv.AsStringAt(row));
        line += u',';
        line += dates.At(fields.data, row);
        line += QStringLiteral("\r\n");
        out << line;
    }
}

// An array of objects, one a line.
void WriteJson(const TClientDataSet& table, QTextStream& out) {
    const Columns fields(table);
    const int count = table.RecordCount();
    if (count == 0) {
        out << "[]\n";
        return;
    }
    DateTexts dates(IsoText);
    out << "[\n";
    QString line;
    for (int row = 0; row < count; ++row) {
        const QString& date = dates.At(fields.data, row);
        line.clear();
        line += QStringLiteral("  {\"CodEmpresa\": ");
        line += JsonString(fields.codEmpresa.AsStringAt(row));
        line += QStringLiteral(", \"Maquina\": ");
        line += JsonString(fields.maquina.AsStringAt(row));
        line += QStringLiteral(", \"PDV\": ");
        line += JsonString(fields.pdv.AsStringAt(row));
        line += QStringLiteral(", \"Data\": ");
        line += date.isEmpty() ? QStringLiteral("null") : JsonString(date);
        line += row + 1 < count ? QStringLiteral("},\n") : QStringLiteral("}\n");
        out << line;
    }
    out << "]\n";
}

} // namespace

int RunListar(const QStringList& args, QTextStream& out, QTextStream& err) {
    Format format = Format::Table;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            positional.append(arg);
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
        } else if (arg == u"-h" || arg == u"--help") {
            out << kHelp;
            out.flush();
            return listar::Listed;
        } else if (arg == u"-V" || arg == u"--version") {
            out << kProgram << ' ' << TARVELO_VERSION << '\n';
            out.flush();
            return listar::Listed;
        } else if (arg == u"-f" || arg == u"--formato" || arg.startsWith(kFormatoPrefix)) {
            QString value;
            if (arg.startsWith(kFormatoPrefix)) {
                value = arg.mid(kFormatoPrefix.size());
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return UsageError(err, QStringLiteral("falta o valor de %1").arg(arg));
            }
            if (value == u"tabela")
                format = Format::Table;
            else if (value == u"csv")
                format = Format::Csv;
            else if (value == u"json")
                format = Format::Json;
            else
                return UsageError(
                    err, QStringLiteral("formato desconhecido: %1 (use tabela, csv ou json)")
                             .arg(value));
        } else if (IsPasswordOption(OptionName(arg))) {
            return UsageError(err, QStringLiteral("a senha não é aceita na linha de comando, "
                                                  "onde outros a veriam; ela vem da chave "
                                                  "Password da seção [Login] de Tarvelo.ini"));
        } else {
            return UsageError(err, QStringLiteral("opção desconhecida: %1").arg(OptionName(arg)));
        }
    }
    if (positional.isEmpty())
        return UsageError(err, QStringLiteral("falta o BANCO"));
    if (positional.size() > 1)
        return UsageError(err, QStringLiteral("argumento a mais: %1").arg(positional[1]));

    // A backup is listed from a restored copy, which lives until the connection has ended.
    QString database = positional.front();
    std::optional<backup::RestoredBackup> restored;
    if (backup::IsBackupFile(database)) {
        try {
            restored.emplace(database, err, [](const QString& text) { return Visible(text); });
            database = restored->DatabasePath();
        } catch (const backup::Failure& e) {
            err << listing::ConnectFailureText << '\n' << Message(e.reason) << '\n';
            err.flush();
            return listar::NoConnection;
        }
    }

    TSQLConnection connection;
    LoadStoredSettings(connection);
    try {
        ConnectTo(connection, database, LoginPassword());
    } catch (const Exception& e) {
        // The window breaks the line with a lone CR; a terminal needs a line feed.
        err << listing::ConnectFailureText << '\n' << Message(e.Message()) << '\n';
        err.flush();
        return listar::NoConnection;
    }

    TClientDataSet table;
    table.setObjectName(QStringLiteral("cdsDados"));
    listing::CreateResultTable(table);
    try {
        listing::Load(connection, table, [] {});
    } catch (const Exception& e) {
        err << Message(ErrorReportText(e.Message())) << '\n';
        err.flush();
        return listar::ListingFailed;
    } catch (const std::exception& e) {
        err << Message(ErrorReportText(QString::fromLocal8Bit(e.what()))) << '\n';
        err.flush();
        return listar::ListingFailed;
    }

    switch (format) {
    case Format::Table:
        if (!table.IsEmpty())
            WriteTable(table, out);
        break;
    case Format::Csv:
        WriteCsv(table, out);
        break;
    case Format::Json:
        WriteJson(table, out);
        break;
    }
    out.flush();
    if (table.IsEmpty()) {
        err << listing::NothingFoundText << '\n';
        err.flush();
        return listar::NothingFound;
    }
    return listar::Listed;
}
