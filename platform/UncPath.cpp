// UNC path mapping to locally mounted shares.
#include "platform/UncPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::string& MountRootStorage() {
  static std::string root = "/mnt";
  return root;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The folder name below parent that stands for name: name itself when such a folder exists,
// else the single folder whose name equals it without regard to (ASCII) letter case. When
// several differ only in letter case and none matches exactly, ambiguity says so and name
// comes back as written.
std::string MatchFolderName(const std::string& parent, const std::string& name,
                            std::string& ambiguity) {
  if (IsDirectory(parent + "/" + name)) return name;
  std::vector<std::string> matches;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(parent.c_str()), &::closedir);
  const std::string wanted = Lower(name);
  while (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr) {
    const std::string entryName = entry->d_name;
    if (Lower(entryName) == wanted && IsDirectory(parent + "/" + entryName))
      matches.push_back(entryName);
  }
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1 && ambiguity.empty()) {
    std::sort(matches.begin(), matches.end());
    ambiguity = "The name \"" + name +
                "\" matches several folders that differ only in letter case in " + parent + ":";
    for (const std::string& m : matches) ambiguity += " \"" + m + "\"";
  }
  return name;
}

}  // namespace

void SetUncMountRoot(const std::string& root) {
  MountRootStorage() = root.empty() ? "/mnt" : root;
}

const std::string& UncMountRoot() {
  return MountRootStorage();
}

TUncResolution ResolveUncPathChecked(const std::string& path) {
  bool unc = path.size() > 2 && (path[0] == '\\' || path[0] == '/') && path[1] == path[0];
  if (!unc) return {path, {}};
  // Split "\\SERVER\SHARE\rest" on either slash.
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 2; i < path.size(); ++i) {
    char c = path[i];
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.size() < 2) return {path, {}};
  std::string rest;
  for (size_t i = 2; i < parts.size(); ++i) rest += "/" + parts[i];

  // GVfs names its SMB mounts in lower case: smb-share:server=NAME,share=SHARE.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::string gvfs = std::string(runtime) + "/gvfs/smb-share:server=" + Lower(parts[0]) +
                       ",share=" + Lower(parts[1]);
    if (IsDirectory(gvfs)) return {gvfs + rest, {}};
  }
  TUncResolution result;
  const std::string server =
      UncMountRoot() + "/" + MatchFolderName(UncMountRoot(), parts[0], result.Ambiguity);
  const std::string share = server + "/" + MatchFolderName(server, parts[1], result.Ambiguity);
  result.Path = share + rest;
  return result;
}

std::string ResolveUncPath(const std::string& path) {
  return ResolveUncPathChecked(path).Path;
}

bool FileExists(const std::string& path, std::string& ambiguity) {
  if (path.empty()) return false;
  const TUncResolution resolved = ResolveUncPathChecked(path);
  ambiguity = resolved.Ambiguity;
  struct stat st;
  return ::stat(resolved.Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileExists(const std::string& path) {
  std::string ambiguity;
  return FileExists(path, ambiguity);
}
