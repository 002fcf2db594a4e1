// The start-up probe: the program's own start-up decision with run mode
// replaced by a record, so that end-to-end tests can see which copy ended up
// running, how it was started and that no window was needed for it.
#pragma once

#include <string>

namespace zundel::probe {

// The whole command line exactly as this process received it, as hexadecimal
// digits: Windows: the UTF-16 code units of the command line (four digits
// each); Linux: the bytes of argv, each argument followed by a zero byte.
std::string rawCommandLineHex();

}  // namespace zundel::probe
