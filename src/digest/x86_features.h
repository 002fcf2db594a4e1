// What the x86-64 processor (and, for the YMM registers, the system) offers to
// SHA-256's vector and SHA-extension code, read from CPUID and XGETBV.
// Internal to this module; each function answers the same on every call.
// Where the x86-64 code is left out (digest/sha256_target.h), each says no.
#pragma once

#include "digest/sha256_target.h"

namespace zundel::sha256Internal {

// SSSE3 (CPUID leaf 1, ECX bit 9): PSHUFB and PALIGNR.
bool cpuHasSsse3();

// AVX2 (leaf 7, EBX bit 5), BMI1 (EBX bit 3) and BMI2 (EBX bit 8), with a
// system that saves the YMM registers across thread switches: OSXSAVE (leaf
// 1, ECX bit 27) and XCR0 bits 1 and 2 (XMM and YMM state) set, and AVX (leaf
// 1, ECX bit 28).
bool cpuHasAvx2WithBmi();

// SHA (leaf 7, EBX bit 29), with SSE4.1 (leaf 1, ECX bit 19) and SSSE3 to
// arrange the words. The SHA instructions use the XMM registers only, which
// every x86-64 system saves.
bool cpuHasShaExtensions();

}  // namespace zundel::sha256Internal
