#pragma once

// The stored settings of the non-visual members: the connection to the store database, and the
// listing's columns (the result table's fields and the grid's columns, which show them in the same
// order). Read when they are created; nothing changes them but the login.

#include <array>
#include <cstddef>
#include <string_view>

namespace stored {

struct ConnectionDefinition {
    std::string_view ConnectionName;
    std::string_view DriverName;
    std::string_view GetDriverFunc;
    std::string_view LibraryName;
    std::string_view VendorLib;
    bool LoginPrompt;
    std::array<std::string_view, 14> Params;
};

inline constexpr ConnectionDefinition CnSorvala{
    .ConnectionName = "IBConnection",
    .DriverName = "Interbase",
    .GetDriverFunc = "getSQLDriverINTERBASE",
    .LibraryName = "libdbexpint.so",
    .VendorLib = "libfbclient.so.2",
    .LoginPrompt = false,
    .Params = {"DriverName=Interbase", "Database=", "RoleName=RoleName", "User_Name=sysdba",
               "Password=", "ServerCharSet=", "SQLDialect=1",
               "ErrorResourceFile=", "LocaleCode=0000", "BlobSize=-1", "CommitRetain=False",
               "WaitOnLocks=True", "Interbase TransIsolation=ReadCommited", "Trim Char=False"},
};

enum class FieldKind { String, Date };

// One column of the listing: the field of cdsDados (name, kind, size in characters) and the
// grid dbgDados' column over it (title, width in pixels). tarvelo-listar shows the same titles.
struct ListingColumn {
    std::string_view FieldName;
    FieldKind Kind;
    int Size;
    std::string_view Title;
    int Width;
};

// The columns by name, in the table's order: code that needs one column says which by this.
enum class Column : std::size_t { CodEmpresa, Maquina, PDV, Data };

inline constexpr std::array<ListingColumn, 4> ListingColumns{{
    {"CodEmpresa", FieldKind::String, 2, "Filial", 33},
    {"Maquina", FieldKind::String, 4, "Nº Máquina", 64},
    {"PDV", FieldKind::String, 4, "Nº Seq. PDV", 70},
    {"Data", FieldKind::Date, 0, "Última Data", 95},
}};

constexpr const ListingColumn& ListingColumnOf(Column column) {
    return ListingColumns[static_cast<std::size_t>(column)];
}

// The names stay in step with the table.
static_assert(ListingColumnOf(Column::CodEmpresa).FieldName == "CodEmpresa" &&
              ListingColumnOf(Column::Maquina).FieldName == "Maquina" &&
              ListingColumnOf(Column::PDV).FieldName == "PDV" &&
              ListingColumnOf(Column::Data).FieldName == "Data");

} // namespace stored
