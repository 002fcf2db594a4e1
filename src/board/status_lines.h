// The texts that the worker and the tree synchronisation post to the status
// board, and the download fraction that goes with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zundel::statusLine {

inline constexpr std::string_view checkingForUpdates = "Проверяем обновления";
inline constexpr std::string_view serverUnavailable =
    "Сервер обновлений недоступен, запускаемся на том, что есть";
inline constexpr std::string_view checkingJavaRuntime = "Проверяем виртуальную машину Java";
inline constexpr std::string_view startingLauncher = "Запускаем лаунчер";
// While another copy of the program updates the same profile.
inline constexpr std::string_view waitingForOtherCopy = "Ждём, пока другая копия программы закончит обновление";
// While a file to be replaced is held open by another program: on Windows,
// the launcher's Java process holds its own files while it runs.
inline constexpr std::string_view closeRunningLauncher = "Закройте запущенный лаунчер, чтобы обновить его файлы";

// The labels of the two trees for `downloading`.
inline constexpr std::string_view launcherLabel = "лаунчер";
inline constexpr std::string_view javaRuntimeLabel = "виртуальная машина Java";

// "Проверяем {path}", the entry's path as the manifest writes it.
std::string checking(std::string_view path);
// "Удаляется {name}", the removed file's name.
std::string removing(std::string_view name);
// "Загружается {label}".
std::string downloading(std::string_view label);

// Bytes done over bytes in total, computed in double precision and stored as
// a 32-bit float; none when the total is 0. Not clamped: done bytes above the
// total (counted again after a retry) give more than 1.
std::optional<float> downloadFraction(std::uint64_t done, std::uint64_t total);

}  // namespace zundel::statusLine
