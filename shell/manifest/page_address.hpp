#pragma once
// From a page-scheme address to the path that names an embedded file.
#include <string>
#include <string_view>

namespace pexora::manifest {

// Query and fragment cut off; the local origin removed (any other address has no path);
// one trailing "/" dropped; percent-escapes decoded with ill-formed UTF-8 replaced by
// U+FFFD; one leading "/" dropped; empty becomes "index.html".
std::string page_path_from_address(std::string_view address);

}  // namespace pexora::manifest
