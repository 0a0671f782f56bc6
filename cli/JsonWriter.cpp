// JSON: a list of objects, one a line, the data exact.

#include "Listing.h"
#include "Summary.h"
#include "Writers.h"

#include <QStringList>

namespace listar {

namespace {

using stored::Column;

// Walks the UTF-16 code units and escapes just what JSON forbids raw inside a string: the quote,
// the backslash and the controls below U+0020. The rest, DEL and U+0081 among them, is copied as
// it is, and a surrogate pair passes as its two halves in order.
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

// A stored value as JSON: null for NULL.
QString JsonStored(const listing::StoredText& value) {
    // An empty text still gives "", so it stays apart from NULL. The two free numbers of a branch
    // pass through here too, null meaning that there is none.
    return value ? JsonString(*value) : QStringLiteral("null");
}

// `"Name": `, the name a column's.
QString Key(Column column) {
    return u'"' + listing::FieldName(column) + QStringLiteral("\": ");
}

class JsonWriter final : public RecordWriter {
public:
    // The fixed parts of an object are built once here, since AddRow repeats them for each row.
    // With several databases start_ already ends in a comma and a blank, so codEmpresa_ alone
    // carries no comma and has to follow it directly: `  {"banco": "a.fb", "CodEmpresa": `.
    JsonWriter(const Shape& shape, const QString& database)
        : start_(shape.many ? QStringLiteral("  {\"banco\": ") + JsonString(database) +
                                  QStringLiteral(", ")
                            : QStringLiteral("  {")),
          codEmpresa_(Key(Column::CodEmpresa)),
          maquina_(QStringLiteral(", ") + Key(Column::Maquina)),
          pdv_(QStringLiteral(", ") + Key(Column::PDV)),
          data_(QStringLiteral(", ") + Key(Column::Data)), dates_(IsoDates()) {}

    // Objects a comma and a line break apart; no record at all is an empty list.
    Frame Framing() const override {
        // In order: opening, separator, closing, the text for no records, and whether a mere read
        // opens the frame. That last one stays false so that the opening bracket waits for a
        // record; otherwise Output::Finish could no longer write the empty list in its place.
        return {QStringLiteral("[\n"), QStringLiteral(",\n"), QStringLiteral("\n]\n"),
                QStringLiteral("[]\n"), false};
    }

    // The separator goes before a record, never after it, as JSON allows no trailing comma. The
    // one between two databases is not written here but by Output::Records, from the frame.
    void AddRow(QString& text, const ResultFields& fields, int row, bool first) override {
        if (!first)
            text += QStringLiteral(",\n");
        text += start_;
        text += codEmpresa_;
        text += JsonString(fields.codEmpresa.AsStringAt(row));
        text += maquina_;
        text += JsonString(fields.maquina.AsStringAt(row));
        text += pdv_;
        text += JsonString(fields.pdv.AsStringAt(row));
        text += data_;
        text += JsonDate(dates_.At(fields.data, row));
        text += u'}';
    }

    // One object per branch, the shared values and their machines nested in it.
    void AddSummary(QString& text, const QList<listing::BranchSummary>& branches) override {
        // Collected first and joined at the end, so commas fall only between objects. No branches
        // leave `text` unchanged.
        QStringList objects;
        for (const listing::BranchSummary& branch : branches) {
            QStringList inUse;
            for (const listing::StoredText& pdv : branch.inUse)
                inUse.append(JsonStored(pdv));
            QStringList shared;
            for (const listing::SharedNumber& number : branch.shared) {
                QStringList machines;
                // Each machine repeats its own PDV because spellings of one number may differ:
                // 0001 and 1 are shared as the same value.
                for (const listing::MachineUse& use : number.machines)
                    machines.append(u'{' + Key(Column::Maquina) + JsonStored(use.maquina) +
                                    QStringLiteral(", ") + Key(Column::PDV) + JsonStored(use.pdv) +
                                    QStringLiteral(", ") + Key(Column::Data) +
                                    JsonString(dates_.Of(use.data)) + u'}');
                shared.append(u'{' + Key(Column::PDV) + JsonStored(number.pdv) +
                              QStringLiteral(", \"Maquinas\": [") + machines.join(u", ") +
                              QStringLiteral("]}"));
            }
            objects.append(start_ + codEmpresa_ + JsonStored(branch.codEmpresa) +
                           QStringLiteral(", \"EmUso\": [") + inUse.join(u", ") +
                           QStringLiteral("], \"Compartilhados\": [") + shared.join(u", ") +
                           QStringLiteral("], \"Livre\": ") + JsonStored(branch.lowestFree) +
                           QStringLiteral(", \"AposMaior\": ") + JsonStored(branch.afterHighest) +
                           u'}');
        }
        text += objects.join(QStringLiteral(",\n"));
    }

private:
    // The start of each object: its database, when there are several.
    const QString start_;
    // The keys, each after the value before it.
    const QString codEmpresa_, maquina_, pdv_, data_;
    DateTexts dates_;
};

} // namespace

std::unique_ptr<RecordWriter> MakeJsonWriter(const Shape& shape, const QString& database) {
    return std::make_unique<JsonWriter>(shape, database);
}

} // namespace listar
