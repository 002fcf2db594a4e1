/*
 * Builds the Russian failure messages that carry a runtime value, copying the view into a
 * std::string because + cannot join a literal to a string_view.
 */
#include "work/texts.h"

namespace zundel::workTexts {

std::string serverUnreachableNoLocalCopy(std::string_view reason) {
    return "сервер недоступен (" + std::string(reason) + "), а локальной копии нет";
}

std::string runtimeUnavailableNoneInstalled(std::string_view reason) {
    return "среда недоступна (" + std::string(reason) + "), а установленной нет";
}

std::string cannotStart(std::string_view program) { return "не удалось запустить " + std::string(program); }

}  // namespace zundel::workTexts
