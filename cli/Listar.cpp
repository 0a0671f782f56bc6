#include "Listar.h"

#include "DBClient.h"
#include "Listing.h"
#include "Login.h"
#include "SqlExpr.h"

#include <QTextStream>
#include <array>
#include <exception>

namespace {

const QString kProgram = QStringLiteral("tarvelo-listar");

enum class Format { Table, Csv, Json };

// The grid's column titles, in the grid's order.
const std::array<QString, 4> kTitles = {QStringLiteral("Filial"), QStringLiteral("Nº Máquina"),
                                        QStringLiteral("Nº Seq. PDV"),
                                        QStringLiteral("Última Data")};

const QString kHelp = QStringLiteral(
    "Uso: tarvelo-listar [opções] BANCO\n"
    "\n"
    "Lista os números de PDV em uso no banco de dados de uma loja do Sorvala: uma linha\n"
    "por filial, máquina e número de PDV da tabela Encerra, com a data do último movimento.\n"
    "\n"
    "BANCO é o banco como o cliente do Firebird o aceita: um caminho local, ou\n"
    "servidor:/caminho ou servidor/porta:/caminho para um servidor.\n"
    "\n"
    "Opções:\n"
    "  -f, --formato FORMATO  tabela (padrão), csv ou json\n"
    "  -h, --help             mostra esta ajuda e termina\n"
    "  -V, --version          mostra a versão e termina\n"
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

int UsageError(QTextStream& err, const QString& message) {
    err << kProgram << ": " << message << '\n'
        << "Experimente 'tarvelo-listar --help' para ver as opções.\n";
    err.flush();
    return listar::UsageError;
}

// The failure report's text: a full stop after a last character above the full stop.
QString ReportText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString IsoDate(const TField& field, int row) {
    return field.IsNullAt(row) ? QString() : DateOf(field.AsDateTimeAt(row)).toString(Qt::ISODate);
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
void WriteTable(const TClientDataSet& table, QTextStream& out) {
    const Columns fields(table);
    const int count = table.RecordCount();
    std::array<qsizetype, 3> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = kTitles[i].size();
    for (int row = 0; row < count; ++row) {
        widths[0] = std::max(widths[0], fields.codEmpresa.AsStringAt(row).size());
        widths[1] = std::max(widths[1], fields.maquina.AsStringAt(row).size());
        widths[2] = std::max(widths[2], fields.pdv.AsStringAt(row).size());
    }
    const auto line = [&](const QString& a, const QString& b, const QString& c, const QString& d) {
        QString text = a.leftJustified(widths[0]) + QStringLiteral("  ") +
                       b.leftJustified(widths[1]) + QStringLiteral("  ") +
                       c.leftJustified(widths[2]) + QStringLiteral("  ") + d;
        while (text.endsWith(u' '))
            text.chop(1);
        out << text << '\n';
    };
    line(kTitles[0], kTitles[1], kTitles[2], kTitles[3]);
    for (int row = 0; row < count; ++row)
        line(fields.codEmpresa.AsStringAt(row), fields.maquina.AsStringAt(row),
             fields.pdv.AsStringAt(row), fields.data.AsStringAt(row));
}

// RFC 4180: a header row, CR LF after every row, quotes only where needed.
void WriteCsv(const TClientDataSet& table, QTextStream& out) {
    const Columns fields(table);
    out << "CodEmpresa,Maquina,PDV,Data\r\n";
    for (int row = 0, count = table.RecordCount(); row < count; ++row)
        out << CsvValue(fields.codEmpresa.AsStringAt(row)) << ','
            << CsvValue(fields.maquina.AsStringAt(row)) << ','
            << CsvValue(fields.pdv.AsStringAt(row)) << ',' << IsoDate(fields.data, row) << "\r\n";
}

// An array of objects, one a line.
void WriteJson(const TClientDataSet& table, QTextStream& out) {
    const Columns fields(table);
    const int count = table.RecordCount();
    if (count == 0) {
        out << "[]\n";
        return;
    }
    out << "[\n";
    for (int row = 0; row < count; ++row) {
        const QString date = IsoDate(fields.data, row);
        out << "  {\"CodEmpresa\": " << JsonString(fields.codEmpresa.AsStringAt(row))
            << ", \"Maquina\": " << JsonString(fields.maquina.AsStringAt(row))
            << ", \"PDV\": " << JsonString(fields.pdv.AsStringAt(row))
            << ", \"Data\": " << (date.isEmpty() ? QStringLiteral("null") : JsonString(date))
            << (row + 1 < count ? "},\n" : "}\n");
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
        } else if (arg == u"-f" || arg == u"--formato" || arg.startsWith(u"--formato=")) {
            QString value;
            if (arg.startsWith(u"--formato=")) {
                value = arg.mid(10);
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

    TSQLConnection connection;
    LoadStoredSettings(connection);
    try {
        ConnectTo(connection, positional.front(), LoginPassword());
    } catch (const Exception& e) {
        // The window breaks the line with a lone CR; a terminal needs a line feed.
        err << listing::ConnectFailureText << '\n' << e.Message() << '\n';
        err.flush();
        return listar::NoConnection;
    }

    TClientDataSet table;
    table.setObjectName(QStringLiteral("cdsDados"));
    listing::CreateResultTable(table);
    try {
        listing::Load(connection, table, [] {});
    } catch (const Exception& e) {
        err << ReportText(e.Message()) << '\n';
        err.flush();
        return listar::ListingFailed;
    } catch (const std::exception& e) {
        err << ReportText(QString::fromLocal8Bit(e.what())) << '\n';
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
