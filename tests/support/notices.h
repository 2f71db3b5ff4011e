// What the settings program prints on a save, as it prints it. Apart from the test framework so
// that the benchmarks can check their runs against it too.
#pragma once

namespace support {

inline constexpr const char* kSavedNotice = "messagebox \"Сообщение\" \"Настройки сохранены!\" ok";
// A save whose list could not be written.
inline constexpr const char* kNotSavedNotice = "messagebox \"Ошибка\" \"Не удалось сохранить список сот!\" ok";
// A save whose shortcut could not be made, or deleted.
inline constexpr const char* kNotEnabledNotice = "messagebox \"Ошибка\" \"Не удалось включить автозапуск!\" ok";
inline constexpr const char* kNotDisabledNotice = "messagebox \"Ошибка\" \"Не удалось выключить автозапуск!\" ok";
// Both.
inline constexpr const char* kListAndAutorunNotSavedNotice =
    "messagebox \"Ошибка\" \"Не удалось сохранить список сот!\\nНе удалось включить автозапуск!\" ok";

}  // namespace support
