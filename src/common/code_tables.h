#pragma once
// Small helpers shared by the code-to-text tables: model-ID lists and numbers that
// may arrive as null or text.
#include "common/vb_runtime.h"

#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace Global_Functions::CodeTables {

inline bool IsOneOf(std::optional<std::int64_t> id, std::initializer_list<int> ids) {
    return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

// The value as a number; nothing for a null or a text that holds no number.
inline std::optional<double> NumberOf(const QVariant& v) {
    if (Runtime::IsNull(v)) return std::nullopt;
    try {
        return Runtime::ToNumber(v);
    } catch (const Runtime::ValueError&) {
        return std::nullopt;
    }
}

}  // namespace Global_Functions::CodeTables
