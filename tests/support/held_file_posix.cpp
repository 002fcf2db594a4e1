#include "support/held_file.h"

namespace zundel::test {

// An open file never stops a rename onto its name here.
std::unique_ptr<HeldFile> HeldFile::open(const std::filesystem::path&) { return nullptr; }

}  // namespace zundel::test
