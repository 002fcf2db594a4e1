// A Windows handle owned for one operation and closed at once (private to the
// platform library).
#pragma once

#include <windows.h>

#include <memory>

namespace zundel::platform {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Holds nothing for both of Windows' "no handle" values: null and
// INVALID_HANDLE_VALUE.
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace zundel::platform
