// The object store's files and folders, each reached beneath the image's root.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "beneath.h"
#include "device.h"

namespace device {
namespace fs = std::filesystem;
namespace {

using beneath::Links;

// Where every call on the store starts: the device path's place beneath the image's root, and the
// root folder, open. A path that the image refuses is ENOENT, as a missing file is.
struct InStore {
  bool refused = false;
  fs::path relative;
  HostFile root;

  int Error() const { return refused ? ENOENT : root ? 0 : root.Error(); }
};

// The entry of the folder that `name` names without regard to case, as the phone's file systems
// compare names: the name itself where an entry has it, else the first of the entries that
// differ from it only in case, in the host's byte order; nullopt where there is none.
std::optional<std::string> EntryByCase(const HostFile& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int listing = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view other = entry->d_name;
    if (other == "." || other == ".." || !SameIgnoringCase(other, name)) continue;
    if (!found || other < *found) found = std::string(other);
  }
  ::closedir(entries);
  return found;
}

// The store's path with each name spelled as the entry that holds it spells it, up to the first
// name that no entry holds: from there on the path names nothing yet, and stays as given. A
// path whose every name stands as given costs one look; any other, a look at each folder on
// the way and a reading of the folders where the case differs.
fs::path InEntriesCase(const HostFile& root, const fs::path& relative) {
  if (relative.empty() || beneath::Open(root.Fd(), relative, O_PATH, 0, Links::StayInside)) return relative;
  fs::path spelled;
  auto name = relative.begin();
  for (; name != relative.end(); ++name) {
    const HostFile folder = beneath::Open(root.Fd(), spelled, O_PATH | O_DIRECTORY, 0, Links::StayInside);
    const auto entry = folder ? EntryByCase(folder, name->string()) : std::nullopt;
    if (!entry) break;
    spelled /= *entry;
  }
  for (; name != relative.end(); ++name) spelled /= *name;
  return spelled;
}

InStore Reach(const fs::path& root, const std::optional<fs::path>& relative) {
  if (!relative) return {true, {}, HostFile::Failure(ENOENT)};
  InStore store{false, {}, HostFile(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))};
  store.relative = store.root ? InEntriesCase(store.root, *relative) : *relative;
  return store;
}

// A file of the store by its folder, open, and its name there.
struct Entry {
  HostFile folder;
  std::string name;
};

// The folder is opened for reading where it is to be synced; O_PATH otherwise.
Entry Locate(const InStore& store, int folderFlags) {
  if (!store.root) return {HostFile::Failure(store.root.Error()), {}};
  return {beneath::Open(store.root.Fd(), store.relative.parent_path(), folderFlags | O_DIRECTORY, 0, Links::StayInside),
          store.relative.filename().string()};
}

// 0 when the entry is a regular file itself, not a link to one; why not otherwise.
int RegularFileError(const Entry& entry) {
  struct stat info {};
  if (::fstatat(entry.folder.Fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISREG(info.st_mode)) return 0;
  return S_ISDIR(info.st_mode) ? EISDIR : EACCES;
}

bool SameFolder(const HostFile& a, const HostFile& b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a.Fd(), &first) == 0 && ::fstat(b.Fd(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Whether two entries are one and the same file or folder.
bool SameEntry(const Entry& a, const Entry& b) {
  struct stat first {};
  struct stat second {};
  return ::fstatat(a.folder.Fd(), a.name.c_str(), &first, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstatat(b.folder.Fd(), b.name.c_str(), &second, AT_SYMLINK_NOFOLLOW) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// 0 when the entry is a regular file or a folder itself, not a link; why not otherwise.
int FileOrFolderError(const Entry& entry) {
  struct stat info {};
  if (::fstatat(entry.folder.Fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? 0 : EACCES;
}

// In one step, and never over a file that holds the name: a file system that cannot rename so
// links the new name instead, which fails as well when the name is taken.
int RenameToFreeName(const Entry& source, const Entry& target) {
  if (::renameat2(source.folder.Fd(), source.name.c_str(), target.folder.Fd(), target.name.c_str(), RENAME_NOREPLACE) ==
      0) {
    return 0;
  }
  if (errno != EINVAL) return errno;
  if (::linkat(source.folder.Fd(), source.name.c_str(), target.folder.Fd(), target.name.c_str(), 0) != 0) return errno;
  return ::unlinkat(source.folder.Fd(), source.name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace

namespace {

// A regular file of the store, opened beneath the root open as `root`. Not blocking, so that
// opening a FIFO never waits for a peer before it is refused; a regular file reads and writes
// alike either way.
HostFile OpenRegular(int root, const fs::path& relative, int flags, unsigned mode) {
  const bool pathOnly = (flags & O_PATH) != 0;
  HostFile file =
      beneath::Open(root, relative, pathOnly ? flags : flags | O_NONBLOCK | O_NOCTTY, mode, Links::StayInside);
  if (!file) return file;
  struct stat info {};
  if (::fstat(file.Fd(), &info) != 0) return HostFile::Failure(errno);
  if (!S_ISREG(info.st_mode)) return HostFile::Failure(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
  return file;
}

}  // namespace

// A path whose every name stands as it is spelled, as most do, is opened at once beneath the root
// that the process keeps open; any other has the case of its names looked up beneath the root
// opened afresh, which also finds an image laid out again at its path.
HostFile Image::OpenFile(std::u16string_view devicePath, int flags, unsigned mode) const {
  const std::optional<fs::path> relative = StorePath(devicePath);
  if (relative && !relative->empty() && (flags & O_CREAT) == 0) {
    if (const auto root = beneath::KeptRoot(root_, false); *root) {
      HostFile file = OpenRegular(root->Fd(), *relative, flags, mode);
      if (file || file.Error() != ENOENT) return file;
    }
  }
  const InStore store = Reach(root_, relative);
  if (const int error = store.Error()) return HostFile::Failure(error);
  return OpenRegular(store.root.Fd(), store.relative, flags, mode);
}

HostFile Image::OpenFolder(std::u16string_view devicePath) const {
  const InStore store = Reach(root_, StorePath(devicePath));
  if (const int error = store.Error()) return HostFile::Failure(error);
  return beneath::Open(store.root.Fd(), store.relative, O_RDONLY | O_DIRECTORY, 0, Links::StayInside);
}

int Image::CreateFolders(std::u16string_view devicePath) const {
  const InStore store = Reach(root_, StorePath(devicePath));
  if (const int error = store.Error()) return error;
  fs::path made;
  for (const auto& name : store.relative) {
    const HostFile parent = beneath::Open(store.root.Fd(), made, O_PATH | O_DIRECTORY, 0, Links::StayInside);
    if (!parent) return parent.Error();
    // A name that exists already is opened as a folder on the next step, or at the end.
    if (::mkdirat(parent.Fd(), name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    made /= name;
  }
  const HostFile folder = beneath::Open(store.root.Fd(), made, O_PATH | O_DIRECTORY, 0, Links::StayInside);
  return folder ? 0 : folder.Error();
}

int Image::Examine(std::u16string_view devicePath, Attributes& attributes) const {
  const InStore store = Reach(root_, StorePath(devicePath));
  if (const int error = store.Error()) return error;
  attributes = {};
  struct stat info {};
  if (store.relative.empty()) {
    if (::fstat(store.root.Fd(), &info) != 0) return errno;
  } else {
    const Entry located = Locate(store, O_PATH);
    if (!located.folder) return located.folder.Error();
    if (::fstatat(located.folder.Fd(), located.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(info.st_mode)) {
      const HostFile target = beneath::Open(store.root.Fd(), store.relative, O_PATH, 0, Links::StayInside);
      if (!target) {
        if (target.Error() != EXDEV && target.Error() != ELOOP) return target.Error();
        attributes.leadsOut = true;
        return 0;
      }
      if (::fstat(target.Fd(), &info) != 0) return errno;
    }
  }
  attributes.folder = S_ISDIR(info.st_mode);
  attributes.readOnly = (info.st_mode & S_IWUSR) == 0;
  return 0;
}

int Image::RemoveFile(std::u16string_view devicePath) const {
  const InStore store = Reach(root_, StorePath(devicePath));
  if (store.refused) return ENOENT;
  if (store.relative.empty()) return EISDIR;
  const Entry entry = Locate(store, O_PATH);
  if (!entry.folder) return entry.folder.Error();
  struct stat info {};
  if (::fstatat(entry.folder.Fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return ::unlinkat(entry.folder.Fd(), entry.name.c_str(), 0) == 0 ? 0 : errno;
}

int Image::RenameFile(std::u16string_view from, std::u16string_view to, Rename how) const {
  const InStore fromStore = Reach(root_, StorePath(from));
  const InStore toStore = Reach(root_, StorePath(to));
  if (fromStore.refused || toStore.refused) return ENOENT;
  if (fromStore.relative.empty() || toStore.relative.empty()) return EISDIR;
  const Entry source = Locate(fromStore, O_RDONLY);
  if (!source.folder) return source.folder.Error();
  Entry target = Locate(toStore, O_RDONLY);
  if (!target.folder) return target.folder.Error();
  if (how == Rename::ReplacingFile) {
    if (const int error = RegularFileError(source); error != 0) return error;
    // The name replaced may be a link that stays inside the image, to a file; the link goes.
    if (const HostFile replaced = OpenFile(to, O_PATH); !replaced) return replaced.Error();
    if (::renameat(source.folder.Fd(), source.name.c_str(), target.folder.Fd(), target.name.c_str()) != 0) {
      return errno;
    }
  } else {
    if (const int error = FileOrFolderError(source); error != 0) return error;
    // A new name that differs from the entry's own only in case spells it anew.
    if (SameEntry(source, target)) target.name = StorePath(to)->filename().string();
    if (const int error = RenameToFreeName(source, target); error != 0) return error;
  }
  // The rename is done whatever the syncs answer: a folder that cannot be synced keeps it as
  // durably as its host makes it.
  ::fsync(target.folder.Fd());
  if (!SameFolder(source.folder, target.folder)) ::fsync(source.folder.Fd());
  return 0;
}

}  // namespace device
