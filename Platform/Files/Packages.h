// Whether a folder is a package (a bundle shown to people as one file).
//
// Stand-in for the file system's is-package resource value. Linux has no
// package bit and no registry of package types: a folder is a package when
// its extension is one of the well-known bundle and document-package
// extensions (compared without regard to case). The folder itself is not
// examined. Stateless; callable from any thread.
#pragma once

#include <string_view>

namespace Packages {

// `path` names a folder (the caller knows it is one); true for "Photos.photoslibrary", "Foo.app".
bool isPackage(std::string_view path);

}  // namespace Packages
