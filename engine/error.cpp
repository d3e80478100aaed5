// The system's reasons for error numbers, in Russian.
#include "engine/error.h"

#include <cerrno>
#include <cstring>

namespace engine {

// Looks the number up in a fixed table and returns a copy of its text, so the caller owns the
// string; a number not listed, 0 included, falls through to the C library's text.
std::string systemReason(int error)
{
    struct Known {
        int number;
        const char *text;
    };
    // Order matters only if a number is listed twice: the scan below stops at the first match.
    static constexpr Known kKnown[] = {
        {ENOSPC, "Нет свободного места на устройстве"},
        {EROFS, "Файловая система доступна только для чтения"},
        {EACCES, "Отказано в доступе"},
        {EPERM, "Операция не позволена"},
        {ENOENT, "Нет такого файла или каталога"},
        {ENOTDIR, "Это не каталог"},
        {EISDIR, "Это каталог"},
        {EDQUOT, "Превышена дисковая квота"},
        {EFBIG, "Файл слишком велик"},
        {EIO, "Ошибка ввода/вывода"},
        {ENAMETOOLONG, "Слишком длинное имя файла"},
        {ELOOP, "Слишком много уровней символьных ссылок"},
        {EMFILE, "Слишком много открытых файлов"},
        {ENFILE, "Слишком много открытых файлов в системе"},
        {ENOMEM, "Недостаточно памяти"},
        {ENXIO, "Нет такого устройства или адреса"},
        {ENODEV, "Нет такого устройства"},
        {ETXTBSY, "Текстовый файл занят"},
        {EBUSY, "Устройство или ресурс занято"},
        {EPIPE, "Обрыв канала"},
        {EINVAL, "Недопустимый аргумент"},
    };
    for (const Known &k : kKnown)
        if (k.number == error)
            return k.text;
    // The number is kept because the library's wording may vary with the locale: 3 on Linux in the
    // C locale gives "No such process (ошибка 3)".
    return std::string(std::strerror(error)) + " (ошибка " + std::to_string(error) + ")";
}

} // namespace engine
