#pragma once

// The stored settings of the non-visual members: the connection to the store database and the
// result table's fields. Read when they are created; nothing changes them but the login.

#include <array>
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

struct FieldDefinition {
    std::string_view FieldName;
    FieldKind Kind;
    int Size;
};

inline constexpr std::array<FieldDefinition, 4> cdsDados{{
    {"CodEmpresa", FieldKind::String, 2},
    {"Maquina", FieldKind::String, 4},
    {"PDV", FieldKind::String, 4},
    {"Data", FieldKind::Date, 0},
}};

} // namespace stored
