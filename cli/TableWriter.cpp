// The table: the grid's titles and widths, control characters shown as their pictures.

#include "Listing.h"
#include "StoredDefinitions.h"
#include "Summary.h"
#include "Writers.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace listar {

namespace {

using stored::Column;

const QString& Title(Column column) {
    static const auto titles = [] {
        std::array<QString, stored::ListingColumns.size()> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = Utf8ToQString(stored::ListingColumns[i].Title);
        return all;
    }();
    return titles[static_cast<std::size_t>(column)];
}

// A column's width: its title, or its field's width when wider (a text field never holds more
// characters than its width).
qsizetype Width(Column column) {
    return std::max<qsizetype>(Title(column).size(), stored::ListingColumnOf(column).Size);
}

// One cell of a line: its text and the width it is padded to.
struct Cell {
    QStringView text;
    qsizetype width;
};

// Appends one line of the table to `text`: `start` as it is, then the cells left-aligned in
// their widths, two blanks between columns, each control character as its picture, the last
// cell as it is, no blank at the end.
void AppendLine(QString& text, QStringView start, std::initializer_list<Cell> cells,
                QStringView last) {
    // Written in place, in room made once: the listing's text grows by some 100,000 lines.
    qsizetype length = start.size() + last.size() + 1;
    for (const Cell& cell : cells)
        length += std::max(cell.width, cell.text.size()) + 2;
    const qsizetype begins = text.size();
    text.resize(begins + length);
    QChar* const begin = text.data() + begins;
    // A single database's lines have no start: no copy is called for them.
    QChar* at = start.isEmpty() ? begin : std::copy(start.cbegin(), start.cend(), begin);
    // Blanks first, in one go, then each cell over them at its place.
    std::fill_n(at, length - start.size(), QChar(u' '));
    for (const Cell& cell : cells) {
        QChar* out = at;
        for (const QChar c : cell.text)
            *out++ = QChar(VisibleChar(c.unicode()));
        at += std::max(cell.width, cell.text.size()) + 2;
    }
    QChar* out = std::copy(last.cbegin(), last.cend(), at);
    while (out != begin && out[-1] == u' ')
        --out;
    *out++ = u'\n';
    text.truncate(out - text.data());
}

// A stored value in the summary's table: NULL as the word nulo; a number written only with
// digits as it is; any other value in quotes, so that its blanks show and a value that only
// looks like a number is seen as what it is.
QString ShownValue(const listing::StoredText& value) {
    if (!value)
        return QStringLiteral("nulo");
    const bool digits =
        !value->isEmpty() &&
        std::all_of(value->cbegin(), value->cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digits ? *value : u'"' + VisibleText(*value) + u'"';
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

class TableWriter final : public RecordWriter {
public:
    TableWriter(const Shape& shape, const QString& database)
        : shape_(shape), database_(VisibleText(database)), rowStart_(Start(database_)),
          dates_(ShortDates()) {}

    // The listing opens with the titles; the summary's blocks stand apart by a blank line.
    Frame Framing() const override {
        Frame frame;
        if (shape_.summary) {
            frame.separator = QStringLiteral("\n");
        } else {
            AppendRow(frame.opening, Start(kDatabaseTitle), Title(Column::CodEmpresa),
                      Title(Column::Maquina), Title(Column::PDV), Title(Column::Data));
            frame.openedByAnyRead = true;
        }
        return frame;
    }

    void AddRow(QString& text, const ResultFields& fields, int row, bool) override {
        AppendRow(text, rowStart_, fields.codEmpresa.StringViewAt(row),
                  fields.maquina.StringViewAt(row), fields.pdv.StringViewAt(row),
                  dates_.At(fields.data, row));
    }

    // One block per branch, a blank line between blocks.
    void AddSummary(QString& text, const QList<listing::BranchSummary>& branches) override {
        bool first = true;
        for (const listing::BranchSummary& branch : branches) {
            if (!first)
                text += u'\n';
            first = false;
            if (shape_.many)
                text += kDatabaseTitle + u' ' + database_ + QStringLiteral(", ");
            text += QStringLiteral("Filial ") + ShownValue(branch.codEmpresa) + u'\n';
            QStringList inUse;
            for (const listing::StoredText& pdv : branch.inUse)
                inUse.append(ShownValue(pdv));
            text += SummaryLabel(QStringLiteral("Nº Seq. PDV em uso:")) + inUse.join(u", ") + u'\n';
            text +=
                SummaryLabel(QStringLiteral("Menor livre:")) + ShownFree(branch.lowestFree) + u'\n';
            text += SummaryLabel(QStringLiteral("Após o maior:")) + ShownFree(branch.afterHighest) +
                    u'\n';
            if (branch.shared.isEmpty())
                text += SummaryLabel(QStringLiteral("Compartilhado:")) + QStringLiteral("nenhum\n");
            for (const listing::SharedNumber& shared : branch.shared)
                AddShared(text, shared);
        }
    }

private:
    // A line's start: the database's cell when there are several, shown as it must be.
    QString Start(const QString& database) const {
        return shape_.many ? database.leftJustified(shape_.databaseWidth) + QStringLiteral("  ")
                           : QString();
    }

    // A line of the listing, after its start.
    void AppendRow(QString& text, QStringView start, QStringView codEmpresa, QStringView maquina,
                   QStringView pdv, const QString& data) const {
        AppendLine(text, start,
                   {{codEmpresa, codEmpresaWidth_}, {maquina, maquinaWidth_}, {pdv, pdvWidth_}},
                   data);
    }

    // A shared value and its machines, under the grid's titles.
    void AddShared(QString& text, const listing::SharedNumber& shared) {
        text += SummaryLabel(QStringLiteral("Compartilhado:")) + ShownValue(shared.pdv) + u'\n';
        const QString indent = QStringLiteral("    ");
        AppendLine(text, indent,
                   {{Title(Column::Maquina), maquinaWidth_}, {Title(Column::PDV), pdvWidth_}},
                   Title(Column::Data));
        for (const listing::MachineUse& use : shared.machines) {
            const QString maquina = ShownValue(use.maquina);
            const QString pdv = ShownValue(use.pdv);
            AppendLine(text, indent, {{maquina, maquinaWidth_}, {pdv, pdvWidth_}},
                       dates_.Of(use.data));
        }
    }

    const Shape& shape_;
    const QString database_;
    // Each line's start, made once.
    const QString rowStart_;
    DateTexts dates_;
    // Worked out once, not for every line.
    const qsizetype codEmpresaWidth_ = Width(Column::CodEmpresa);
    const qsizetype maquinaWidth_ = Width(Column::Maquina);
    const qsizetype pdvWidth_ = Width(Column::PDV);
};

} // namespace

std::unique_ptr<RecordWriter> MakeTableWriter(const Shape& shape, const QString& database) {
    return std::make_unique<TableWriter>(shape, database);
}

} // namespace listar
