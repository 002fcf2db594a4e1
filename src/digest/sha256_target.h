// Which of this module's code a build holds. ZUNDEL_SHA256_X86 is 1 where the
// x86-64 code is built: the rounds written in assembly, the vector and
// SHA-instruction implementations and the CPUID checks; 0 elsewhere, where the
// plain C++ rounds run alone. The tests also build the module with
// ZUNDEL_SHA256_PLAIN_CPP defined, which leaves the x86-64 code out on x86-64
// too, so that the C++ rounds other processors run are tested here as well.
// Internal to this module and its tests.
#pragma once

#if defined(__x86_64__) && !defined(ZUNDEL_SHA256_PLAIN_CPP)
#define ZUNDEL_SHA256_X86 1
#else
#define ZUNDEL_SHA256_X86 0
#endif
