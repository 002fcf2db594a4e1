// The window's own texts: the failure view's headline, button labels and
// support request. (The status lines the progress view shows come from the
// board, board/status_lines.h.)
#pragma once

#include <string_view>

namespace zundel::uiTexts {

inline constexpr std::string_view headline = "Не удалось запустить лаунчер";
inline constexpr std::string_view copy = "Скопировать";
// The copy button's label once it has been clicked.
inline constexpr std::string_view copied = "Скопировано";
inline constexpr std::string_view openLogFolder = "Открыть папку с логом";
// Followed by the support link.
inline constexpr std::string_view supportRequest = "Пришлите снимок этого окна в поддержку:";

}  // namespace zundel::uiTexts
