// The default terminate handler, as a C++ library built without verbose
// messages has it: abort at once.
//
// libstdc++'s own default prints the active exception's demangled type name
// to the standard error stream first, and with it the whole C++ demangler
// (about 45 KiB) comes into the statically linked Windows program, which has
// no standard error stream and installs a terminate handler of its own at
// the very start of main (error_reporting.cpp). Defined in the program
// itself, this definition is the one the linker takes; the library's is
// never looked for.
#include <cxxabi.h>

#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
