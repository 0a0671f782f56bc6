#include "Summary.h"

#include "DBClient.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <vector>

namespace listing {

namespace {

// One result row of a branch.
struct Use {
    QString pdv;
    std::optional<qint64> number;
    QString maquina;
    std::optional<TDateTime> data;
};

// Numbers first, by value, then the other values by text.
bool InUseOrder(const Use& a, const Use& b) {
    if (a.number.has_value() != b.number.has_value())
        return a.number.has_value();
    if (a.number && *a.number != *b.number)
        return *a.number < *b.number;
    return a.pdv < b.pdv;
}

bool SameValue(const Use& a, const Use& b) {
    return a.number ? b.number && *a.number == *b.number : !b.number && a.pdv == b.pdv;
}

// Chronological order; a date before day zero keeps its time of day in a fraction that runs
// away from zero, so the day and the time are compared, not the numbers.
bool Earlier(const std::optional<TDateTime>& a, const std::optional<TDateTime>& b) {
    if (!a || !b)
        return !a && b;
    const DayAndTime x = DecomposeDateTime(*a);
    const DayAndTime y = DecomposeDateTime(*b);
    return x.days != y.days ? x.days < y.days : x.timeOfDay < y.timeOfDay;
}

// The machines of one value with their latest dates; shared when there is more than one.
std::optional<SharedNumber> SharedOf(std::vector<Use>::const_iterator first,
                                     std::vector<Use>::const_iterator last) {
    std::map<QString, std::optional<TDateTime>> latest;
    for (auto use = first; use != last; ++use) {
        const auto [found, added] = latest.try_emplace(use->maquina, use->data);
        if (!added && Earlier(found->second, use->data))
            found->second = use->data;
    }
    if (latest.size() < 2)
        return std::nullopt;
    SharedNumber shared{first->pdv, {}};
    for (const auto& [maquina, data] : latest)
        shared.machines.append({maquina, data});
    std::stable_sort(
        shared.machines.begin(), shared.machines.end(),
        [](const MachineUse& a, const MachineUse& b) { return Earlier(b.data, a.data); });
    return shared;
}

QString LowestFree(const std::vector<Use>& sorted, int width) {
    qint64 candidate = 1;
    for (const Use& use : sorted) {
        if (!use.number || *use.number < candidate)
            continue;
        if (*use.number > candidate)
            break;
        ++candidate;
    }
    return QString::number(candidate).rightJustified(width, u'0');
}

void Finish(BranchSummary& branch, std::vector<Use>& uses, int width) {
    std::stable_sort(uses.begin(), uses.end(), InUseOrder);
    for (auto first = uses.begin(); first != uses.end();) {
        auto last =
            std::find_if(first, uses.end(), [&](const Use& u) { return !SameValue(*first, u); });
        // Equal texts lie side by side once sorted.
        for (auto use = first; use != last; ++use)
            if (use == first || use->pdv != std::prev(use)->pdv)
                branch.inUse.append(use->pdv);
        if (auto shared = SharedOf(first, last))
            branch.shared.append(std::move(*shared));
        first = last;
    }
    branch.lowestFree = LowestFree(uses, width);
}

} // namespace

std::optional<qint64> PdvNumber(const QString& pdv) {
    const QString digits = pdv.trimmed();
    // Eighteen digits always fit; a PDV field holds far fewer.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return digits.toLongLong();
}

QList<BranchSummary> Summarise(const TClientDataSet& table) {
    const TField& codEmpresa = *table.FieldByName(QStringLiteral("CodEmpresa"));
    const TField& maquina = *table.FieldByName(QStringLiteral("Maquina"));
    const TField& pdv = *table.FieldByName(QStringLiteral("PDV"));
    const TField& data = *table.FieldByName(QStringLiteral("Data"));
    QList<BranchSummary> branches;
    std::vector<std::vector<Use>> uses;
    QHash<QString, qsizetype> indexOf;
    for (int row = 0, count = table.RecordCount(); row < count; ++row) {
        const QString branch = codEmpresa.AsStringAt(row);
        auto found = indexOf.constFind(branch);
        if (found == indexOf.constEnd()) {
            found = indexOf.insert(branch, branches.size());
            branches.append({branch, {}, {}, {}});
            uses.emplace_back();
        }
        const QString value = pdv.AsStringAt(row);
        uses[static_cast<std::size_t>(*found)].push_back(
            {value, PdvNumber(value), maquina.AsStringAt(row),
             data.IsNullAt(row) ? std::nullopt : std::optional(data.AsDateTimeAt(row))});
    }
    for (qsizetype i = 0; i < branches.size(); ++i)
        Finish(branches[i], uses[static_cast<std::size_t>(i)], pdv.Size());
    return branches;
}

} // namespace listing
