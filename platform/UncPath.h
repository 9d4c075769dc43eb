// UNC paths ("\\SERVER\SHARE\rest") on Linux: a share is reached where the desktop has it
// mounted, the GVfs mount in the user's runtime directory when there is one, otherwise below
// a mount root (default /mnt) as ROOT/SERVER/SHARE/rest. Server and share names are matched
// to the folders there without regard to letter case, as Windows treats them. Other paths
// are used as given.
#pragma once

#include <string>

// The folder below which SERVER/SHARE folders are looked for when there is no GVfs mount.
void SetUncMountRoot(const std::string& root);
const std::string& UncMountRoot();

// A UNC path resolved to a local path.
struct TUncResolution {
  std::string Path;
  // Empty, or why a server or share name could not be matched: it equals two or more folder
  // names without regard to letter case and none exactly. Path then keeps the name as written.
  std::string Ambiguity;
};

// The local path of a UNC path below the mount root: each of the server and share names is
// the folder of exactly that name when there is one, else the one folder whose name differs
// only in letter case. Any other path comes back unchanged.
TUncResolution ResolveUncPathChecked(const std::string& path);
std::string ResolveUncPath(const std::string& path);

// True when a regular file exists at the path (UNC paths resolved first); ambiguity receives
// the reason when a server or share name matched several folders.
bool FileExists(const std::string& path);
bool FileExists(const std::string& path, std::string& ambiguity);
