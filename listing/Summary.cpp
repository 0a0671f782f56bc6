#include "Summary.h"

#include "StoredDefinitions.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace listing {

namespace {

// One result row of a branch.
struct Use {
    StoredText pdv;
    std::optional<qint64> number;
    StoredText maquina;
    TDateTime data;
};

// Numbers first, by value, then by spelling; then the other values by text; NULL last.
bool InUseOrder(const Use& a, const Use& b) {
    if (a.number.has_value() != b.number.has_value())
        return a.number.has_value();
    if (a.number && *a.number != *b.number)
        return *a.number < *b.number;
    if (a.pdv.has_value() != b.pdv.has_value())
        return a.pdv.has_value();
    return a.pdv && *a.pdv < *b.pdv;
}

bool SameValue(const Use& a, const Use& b) {
    return a.number ? b.number && *a.number == *b.number : !b.number && a.pdv == b.pdv;
}

// Chronological order; a date before day zero keeps its time of day in a fraction that runs
// away from zero, so the day and the time are compared, not the numbers.
bool Earlier(TDateTime a, TDateTime b) {
    const DayAndTime x = DecomposeDateTime(a);
    const DayAndTime y = DecomposeDateTime(b);
    return x.days != y.days ? x.days < y.days : x.timeOfDay < y.timeOfDay;
}

// A number written with at least `width` digits; none when it needs more.
std::optional<QString> AtWidth(qint64 number, int width) {
    const QString digits = QString::number(number);
    if (digits.size() > width)
        return std::nullopt;
    return digits.rightJustified(width, u'0');
}

// The machines of one value, each with the value it holds and its latest date; shared when
// more than one machine holds it.
std::optional<SharedNumber> SharedOf(std::vector<Use>::const_iterator first,
                                     std::vector<Use>::const_iterator last, int width) {
    std::map<std::pair<StoredText, StoredText>, TDateTime> latest;
    std::set<StoredText> machines;
    for (auto use = first; use != last; ++use) {
        machines.insert(use->maquina);
        const auto [found, added] = latest.try_emplace({use->maquina, use->pdv}, use->data);
        if (!added && Earlier(found->second, use->data))
            found->second = use->data;
    }
    if (machines.size() < 2)
        return std::nullopt;
    SharedNumber shared{
        first->number
            ? StoredText(AtWidth(*first->number, width).value_or(QString::number(*first->number)))
            : first->pdv,
        {}};
    // The entries are put in order, not the values: moving optional texts about in a sort
    // makes GCC 12 see uninitialised strings that are not there.
    std::vector<const decltype(latest)::value_type*> order;
    order.reserve(latest.size());
    for (const auto& entry : latest)
        order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return Earlier(b->second, a->second); });
    for (const auto* entry : order)
        shared.machines.append({entry->first.first, entry->first.second, entry->second});
    return shared;
}

std::optional<QString> LowestFree(const std::vector<Use>& sorted, int width) {
    qint64 candidate = 1;
    for (const Use& use : sorted) {
        if (!use.number || *use.number < candidate)
            continue;
        if (*use.number > candidate)
            break;
        ++candidate;
    }
    return AtWidth(candidate, width);
}

std::optional<QString> AfterHighest(const std::vector<Use>& uses, int width) {
    qint64 highest = 0;
    for (const Use& use : uses)
        if (use.number)
            highest = std::max(highest, *use.number);
    return AtWidth(highest + 1, width);
}

void Finish(BranchSummary& branch, std::vector<Use>& uses, int width) {
    std::stable_sort(uses.begin(), uses.end(), InUseOrder);
    for (auto first = uses.begin(); first != uses.end();) {
        auto last =
            std::find_if(first, uses.end(), [&](const Use& u) { return !SameValue(*first, u); });
        // Equal values lie side by side once sorted.
        for (auto use = first; use != last; ++use)
            if (use == first || use->pdv != std::prev(use)->pdv)
                branch.inUse.append(use->pdv);
        if (auto shared = SharedOf(first, last, width))
            branch.shared.append(std::move(*shared));
        first = last;
    }
    branch.lowestFree = LowestFree(uses, width);
    branch.afterHighest = AfterHighest(uses, width);
}

} // namespace

int PdvWidth() {
    return stored::ListingColumnOf(stored::Column::PDV).Size;
}

std::optional<qint64> PdvNumber(const QString& pdv) {
    qsizetype first = 0;
    qsizetype last = pdv.size();
    while (first < last && pdv.at(first) == u' ')
        ++first;
    while (last > first && pdv.at(last - 1) == u' ')
        --last;
    // Eighteen digits always fit in the number.
    if (first == last || last - first > 18)
        return std::nullopt;
    for (qsizetype i = first; i < last; ++i)
        if (pdv.at(i) < u'0' || pdv.at(i) > u'9')
            return std::nullopt;
    return pdv.mid(first, last - first).toLongLong();
}

QList<BranchSummary> Summarise(const QList<StoredRow>& rows) {
    QList<BranchSummary> branches;
    std::vector<std::vector<Use>> uses;
    std::map<StoredText, std::size_t> indexOf;
    for (const StoredRow& row : rows) {
        auto found = indexOf.find(row.codEmpresa);
        if (found == indexOf.end()) {
            found = indexOf.emplace(row.codEmpresa, uses.size()).first;
            branches.append({row.codEmpresa, {}, {}, {}, {}});
            uses.emplace_back();
        }
        uses[found->second].push_back(
            {row.pdv, row.pdv ? PdvNumber(*row.pdv) : std::nullopt, row.maquina, row.data});
    }
    const int width = PdvWidth();
    for (qsizetype i = 0; i < branches.size(); ++i)
        Finish(branches[i], uses[static_cast<std::size_t>(i)], width);
    return branches;
}

} // namespace listing
