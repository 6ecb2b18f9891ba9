#pragma once
// Copies from the package root. The boot reads the package only through web requests (on
// some platforms the package is not a plain directory), so a copy is a GET of the package
// URL whose body a file handler writes to the destination. A root that is a plain path is
// read through a file:// URL. Main thread only.

#include <memory>
#include <string>

#include "kiln/web/web_request.h"

namespace hearth {

// `location` unchanged when it already has a scheme, else the file:// URL of the absolute
// path, with every byte outside the unreserved set and "/" percent-encoded.
[[nodiscard]] std::string PackageUrl(const std::string& location);

// Starts the copy of `location` (package root + name) to `destination` on the runtime's pump.
[[nodiscard]] std::unique_ptr<kiln::WebRequest> CopyFromPackage(const std::string& location,
                                                                const std::string& destination);

}  // namespace hearth
