// The object store's files and folders, each reached beneath the image's root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

InStore Reach(const fs::path& root, const std::optional<fs::path>& relative) {
  if (!relative) return {true, {}, HostFile::Failure(ENOENT)};
  return {false, *relative, HostFile(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))};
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

HostFile Image::OpenFile(std::u16string_view devicePath, int flags, unsigned mode) const {
  const InStore store = Reach(root_, StorePath(devicePath));
  if (const int error = store.Error()) return HostFile::Failure(error);
  // Not blocking, so that opening a FIFO never waits for a peer before it is refused below.
  const bool pathOnly = (flags & O_PATH) != 0;
  HostFile file = beneath::Open(store.root.Fd(), store.relative, pathOnly ? flags : flags | O_NONBLOCK | O_NOCTTY, mode,
                                Links::StayInside);
  if (!file) return file;
  struct stat info {};
  if (::fstat(file.Fd(), &info) != 0) return HostFile::Failure(errno);
  if (!S_ISREG(info.st_mode)) return HostFile::Failure(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
  if (!pathOnly && ::fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return HostFile::Failure(errno);
  return file;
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
  const Entry target = Locate(toStore, O_RDONLY);
  if (!target.folder) return target.folder.Error();
  if (const int error = RegularFileError(source); error != 0) return error;
  if (how == Rename::ReplacingFile) {
    // The name replaced may be a link that stays inside the image, to a file; the link goes.
    if (const HostFile replaced = OpenFile(to, O_PATH); !replaced) return replaced.Error();
    if (::renameat(source.folder.Fd(), source.name.c_str(), target.folder.Fd(), target.name.c_str()) != 0) {
      return errno;
    }
  } else if (const int error = RenameToFreeName(source, target); error != 0) {
    return error;
  }
  // The rename is done whatever the syncs answer: a folder that cannot be synced keeps it as
  // durably as its host makes it.
  ::fsync(target.folder.Fd());
  if (!SameFolder(source.folder, target.folder)) ::fsync(source.folder.Fd());
  return 0;
}

}  // namespace device
