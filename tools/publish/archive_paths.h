// The names and link targets of a Java home archive, checked before anything
// of it reaches the disk: an archive is outside input, and none of its entries
// may land, or point, outside its one top directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zundel::publish {

// The components of an entry's name ("jdk-17/bin/java" gives jdk-17, bin,
// java). Leading "./" pieces and one trailing "/" are dropped; an absolute
// name, a ".." or "." component elsewhere, an empty component (two "/" in a
// row) and the empty name are refused, naming the entry.
[[nodiscard]] Result<std::vector<std::string>> archiveEntryComponents(std::string_view name);

// Components joined with "/", as messages name an entry.
std::string archivePathText(const std::vector<std::string>& components);

// A symbolic link at `entry` (its components, the top directory first) with
// the target text `target` must stay inside the top directory, read word for
// word: an absolute target, or ".." components that climb above the top
// directory, are refused. (Links met on the way are resolved again when the
// extracted tree is read.)
[[nodiscard]] Status checkArchiveLink(const std::vector<std::string>& entry, std::string_view target);

}  // namespace zundel::publish
