#pragma once

// The stored columns of the grid dbgDados: which field each shows, under which title, how wide.

#include <array>
#include <string_view>

namespace stored {

struct ColumnDefinition {
    std::string_view FieldName;
    std::string_view Title;
    int Width;
};

inline constexpr std::array<ColumnDefinition, 4> dbgDadosColumns{{
    {"CodEmpresa", "Filial", 33},
    {"Maquina", "Nº Máquina", 64},
    {"PDV", "Nº Seq. PDV", 70},
    {"Data", "Última Data", 95},
}};

} // namespace stored
