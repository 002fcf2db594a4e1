#include "digest/x86_features.h"

#if ZUNDEL_SHA256_X86
#include <cpuid.h>
#endif

namespace zundel::sha256Internal {

#if ZUNDEL_SHA256_X86

namespace {

struct Leaves {
    unsigned leaf1Ecx = 0;
    unsigned leaf7Ebx = 0;
};

Leaves readLeaves() {
    Leaves leaves;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return leaves;
    leaves.leaf1Ecx = ecx;
    // Fails when the processor has no leaf 7.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) leaves.leaf7Ebx = ebx;
    return leaves;
}

const Leaves& leaves() {
    static const Leaves read = readLeaves();
    return read;
}

bool bit(unsigned word, int index) { return (word >> index) & 1; }

// XCR0, the state the system saves; only to be read when OSXSAVE is set.
// The instruction's bytes, so that no function needs a target attribute.
unsigned long long extendedControlRegister0() {
    unsigned eax = 0, edx = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return static_cast<unsigned long long>(edx) << 32 | eax;
}

}  // namespace

bool cpuHasSsse3() { return bit(leaves().leaf1Ecx, 9); }

bool cpuHasAvx2WithBmi() {
    const Leaves& read = leaves();
    if (!bit(read.leaf1Ecx, 27) || !bit(read.leaf1Ecx, 28)) return false;
    if ((extendedControlRegister0() & 0x6) != 0x6) return false;
    return bit(read.leaf7Ebx, 5) && bit(read.leaf7Ebx, 3) && bit(read.leaf7Ebx, 8);
}

bool cpuHasShaExtensions() {
    const Leaves& read = leaves();
    return bit(read.leaf7Ebx, 29) && bit(read.leaf1Ecx, 19) && bit(read.leaf1Ecx, 9);
}

#else

bool cpuHasSsse3() { return false; }
bool cpuHasAvx2WithBmi() { return false; }
bool cpuHasShaExtensions() { return false; }

#endif

}  // namespace zundel::sha256Internal
