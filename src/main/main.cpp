// The program's entry point.
#include "base/log_file.h"
#include "platform/console.h"

int main() {
    zundel::platform::writeStderr(zundel::bannerLine());
    return 0;
}
