/*
 * Formats text into a buffer of fixed size, cutting what does not fit.
 */
#include "platform/win/WinUser.h"

#include <cstdio>

int wvsprintfA(LPSTR buffer, int size, LPCSTR format, va_list args) {
    if (!buffer || size <= 0)
        return 0;
    if (!format) {
        buffer[0] = '\0';
        return 0;
    }
    const int needed = std::vsnprintf(buffer, size_t(size), format, args);
    if (needed < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the full length needed: 20 characters into size 8 stores 7 and returns 7.
    return needed < size ? needed : size - 1;
}

int wsprintfA(LPSTR buffer, int size, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    const int written = wvsprintfA(buffer, size, format, args);
    va_end(args);
    return written;
}
