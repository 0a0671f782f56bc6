// CSV (RFC 4180): CR LF after every record, quotes only where needed, the data exact.

#include "Listing.h"
#include "Summary.h"
#include "Writers.h"

#include <QStringList>

namespace listar {

namespace {

using stored::Column;

QString CsvValue(const QString& value) {
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\r') &&
        !value.contains(u'\n'))
        return value;
    QString quoted = value;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A stored value as a CSV field: NULL as an empty field, an empty text as "" (quoted), so the
// two stay apart.
QString CsvStored(const listing::StoredText& value) {
    if (!value)
        return {};
    return value->isEmpty() ? QStringLiteral("\"\"") : CsvValue(*value);
}

QString Header(std::initializer_list<QString> names) {
    return QStringList(names).join(u',') + QStringLiteral("\r\n");
}

class CsvWriter final : public RecordWriter {
public:
    CsvWriter(const Shape& shape, const QString& database)
        : shape_(shape), start_(shape.many ? CsvValue(database) + u',' : QString()),
          dates_(IsoDates()) {}

    // The header comes with the first database read, also when it gives no record.
    Frame Framing() const override {
        Frame frame;
        frame.opening = shape_.many ? QStringLiteral("banco,") : QString();
        using listing::FieldName;
        frame.opening += shape_.summary
                             ? Header({QStringLiteral("Registro"), FieldName(Column::CodEmpresa),
                                       FieldName(Column::PDV), FieldName(Column::Maquina),
                                       FieldName(Column::Data)})
                             : Header({FieldName(Column::CodEmpresa), FieldName(Column::Maquina),
                                       FieldName(Column::PDV), FieldName(Column::Data)});
        frame.openedByAnyRead = true;
        return frame;
    }

    void AddRow(QString& text, const ResultFields& fields, int row, bool) override {
        text += start_;
        text += CsvValue(fields.codEmpresa.AsStringAt(row));
        text += u',';
        text += CsvValue(fields.maquina.AsStringAt(row));
        text += u',';
        text += CsvValue(fields.pdv.AsStringAt(row));
        text += u',';
        text += dates_.At(fields.data, row);
        text += QStringLiteral("\r\n");
    }

    // Records of four kinds, told by the first field: uso (a PDV value in use), compartilhado
    // (a machine of a shared value, with the value it holds and its latest date), livre (the
    // branch's lowest free number) and apos_maior (the number after the highest in use); a free
    // number that does not fit the PDV field is an empty field.
    void AddSummary(QString& text, const QList<listing::BranchSummary>& branches) override {
        for (const listing::BranchSummary& branch : branches) {
            const QString codEmpresa = CsvStored(branch.codEmpresa);
            for (const listing::StoredText& pdv : branch.inUse)
                text += start_ + QStringLiteral("uso,") + codEmpresa + u',' + CsvStored(pdv) +
                        QStringLiteral(",,\r\n");
            for (const listing::SharedNumber& shared : branch.shared)
                for (const listing::MachineUse& use : shared.machines)
                    text += start_ + QStringLiteral("compartilhado,") + codEmpresa + u',' +
                            CsvStored(use.pdv) + u',' + CsvStored(use.maquina) + u',' +
                            dates_.Of(use.data) + QStringLiteral("\r\n");
            text += start_ + QStringLiteral("livre,") + codEmpresa + u',' +
                    branch.lowestFree.value_or(QString()) + QStringLiteral(",,\r\n");
            text += start_ + QStringLiteral("apos_maior,") + codEmpresa + u',' +
                    branch.afterHighest.value_or(QString()) + QStringLiteral(",,\r\n");
        }
    }

private:
    const Shape& shape_;
    // The start of each record: its database, when there are several.
    const QString start_;
    DateTexts dates_;
};

} // namespace

std::unique_ptr<RecordWriter> MakeCsvWriter(const Shape& shape, const QString& database) {
    return std::make_unique<CsvWriter>(shape, database);
}

} // namespace listar
