#pragma once

#include "StoredDefinitions.h"

#include <QString>
#include <functional>

class TSQLConnection;
class TClientDataSet;

namespace listing {

struct StoredRow;

// Seven lines padded to 44 characters, a lone CR between them.
extern const QString Statement;

inline const QString ConnectFailureText =
    QStringLiteral("Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: ");
inline const QString NothingFoundText =
    QStringLiteral("Não foram encontrados dados de cupom fiscal neste banco de dados.");

// A column's field name, as the result table and the statement call it.
QString FieldName(stored::Column column);

// Gives the result table its stored fields and opens it, empty.
void CreateResultTable(TClientDataSet& table);

// Empties the table, runs the statement on the open connection and appends one row per result
// row, copied by column name. Afterwards, also when that failed, it calls `nothingFound` if the
// table holds no row and otherwise makes the first row current; a failure then goes on.
// `rowAdded`, when given, is told the number of each row once it is in the table; `rowRead`,
// when given, gets each row as the database gave it, its texts whole and NULL told from empty.
void Load(TSQLConnection& connection, TClientDataSet& table,
          const std::function<void()>& nothingFound, const std::function<void(int)>& rowAdded = {},
          const std::function<void(const StoredRow&)>& rowRead = {});

} // namespace listing
