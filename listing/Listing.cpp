#include "Listing.h"

#include "DBClient.h"
#include "SqlExpr.h"
#include "StoredDefinitions.h"
#include "Summary.h"
#include "SysUtils.h"

#include <memory>

namespace listing {

const QString Statement = QStringLiteral("Select Encerra.CodEmpresa,                  \r"
                                         "        Encerra.PDV,                        \r"
                                         "        Encerra.Maquina,                    \r"
                                         "        Max(Encerra.Dt_movimento) as data   \r"
                                         " From Encerra                               \r"
                                         " Group By 1,2,3                             \r"
                                         " Order By CodEmpresa, Maquina, data         ");

QString FieldName(stored::Column column) {
    return Utf8ToQString(stored::ListingColumnOf(column).FieldName);
}

void CreateResultTable(TClientDataSet& table) {
    for (const auto& field : stored::ListingColumns) {
        const QString name = Utf8ToQString(field.FieldName);
        if (field.Kind == stored::FieldKind::String)
            table.CreateStringField(name, field.Size);
        else
            table.CreateDateField(name);
    }
    table.Open();
}

void Load(TSQLConnection& connection, TClientDataSet& table,
          const std::function<void()>& nothingFound, const std::function<void(int)>& rowAdded,
          const std::function<void(const StoredRow&)>& rowRead) {
    table.EmptyDataSet();
    auto query = std::make_unique<TSQLQuery>();
    const auto closing = [&] {
        if (table.IsEmpty())
            nothingFound();
        else
            table.First();
    };
    try {
        query->SQLConnection = &connection;
        query->SQL.SetText(Statement);
        query->Open();
        TField* codEmpresa = table.FieldByName(FieldName(stored::Column::CodEmpresa));
        TField* maquina = table.FieldByName(FieldName(stored::Column::Maquina));
        TField* pdv = table.FieldByName(FieldName(stored::Column::PDV));
        TField* data = table.FieldByName(FieldName(stored::Column::Data));
        // The open result's columns stay the same until it closes: found by name once, not
        // for every row.
        const TSQLField& fromCodEmpresa = query->FieldByName(FieldName(stored::Column::CodEmpresa));
        const TSQLField& fromMaquina = query->FieldByName(FieldName(stored::Column::Maquina));
        const TSQLField& fromPdv = query->FieldByName(FieldName(stored::Column::PDV));
        const TSQLField& fromData = query->FieldByName(FieldName(stored::Column::Data));
        // A row's texts, read into the same room row after row.
        QString codEmpresaText;
        QString maquinaText;
        QString pdvText;
        // A text goes from the driver's bytes straight into the table, unless the row's texts
        // are wanted themselves.
        const auto write = [&rowRead](const TSQLField& from, TField& to, QString& text) {
            if (!rowRead) {
                if (const std::optional<QByteArrayView> bytes = from.AnsiText()) {
                    to.SetAsAnsiString(*bytes);
                    return;
                }
            }
            from.GetString(text);
            to.SetAsString(text);
        };
        // The grid reads the rows once they are all in, not row by row.
        const TControlsDisabled quiet(table);
        while (!query->Eof()) {
            table.Append();
            // Each field written as soon as it is read: a row that fails halfway keeps what
            // was written before.
            write(fromCodEmpresa, *codEmpresa, codEmpresaText);
            write(fromMaquina, *maquina, maquinaText);
            write(fromPdv, *pdv, pdvText);
            const TDateTime dataValue = fromData.AsDateTime();
            data->SetAsDateTime(dataValue);
            table.Post();
            if (rowRead) {
                const auto stored = [](const TSQLField& field, const QString& text) {
                    return field.IsNull() ? StoredText() : StoredText(text);
                };
                rowRead({stored(fromCodEmpresa, codEmpresaText), stored(fromMaquina, maquinaText),
                         stored(fromPdv, pdvText), dataValue});
            }
            if (rowAdded)
                rowAdded(table.RecordCount() - 1);
            query->Next();
        }
        query->Close();
    } catch (...) {
        closing();
        throw;
    }
    closing();
}

} // namespace listing
