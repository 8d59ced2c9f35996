/*
 * Puts output on disk so that a target name shows either its old content or the complete new one,
 * and tells beforehand whether a name may be written. A PendingFile writes to a hidden, locked
 * temporary file beside the target; commit() syncs it and moves it into place, and destruction
 * without a commit deletes it. Standard output, FIFOs and character devices are written directly.
 * The check functions only inspect names, so they belong before any writing. Temporary files of
 * dead runs are known by their name and missing lock, and a later run in that folder removes them.
 */
#include "skarnel/cli/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/signals.h"

namespace skarnel::cli {

namespace {

namespace fs = std::filesystem;

// More links than this in a row are a loop.
constexpr int kMaxLinks = 40;

// Reads errno, so it has to be called before another call can change it.
std::string reason() { return std::strerror(errno); }

// The permissions a plain open(O_CREAT, 0666) would give.
mode_t defaultMode() {
  // umask can only be read by setting it, so the old value is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 gives 0644.
  return 0666 & ~mask;
}

// The path with every link in its last part followed, also to a file that
// does not exist yet (a dangling link names the file to create).
std::string followLinks(const std::string& path) {
  fs::path current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat status {};
    // lstat looks at the link itself. A name that does not exist fails here and is returned as the
    // file to create.
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return current.string();
    }
    std::error_code error;
    const fs::path target = fs::read_symlink(current, error);
    if (error) throw fileError(path + ": cannot read the link: " + error.message());
    // A relative target counts from the link's own folder: /a/link pointing to b/f becomes /a/b/f.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  throw fileError(path + ": too many links in a row");
}

// "a FIFO", "a socket", ... for what is not a regular file or a folder.
std::string kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Syncs the folder's entries, so that a rename outlasts a power cut. The file is already in place
// by then, so errors are ignored.
void fsyncFolder(const fs::path& folder) {
  const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// Where two paths meet: the same existing file, or the same name once links
// and ".." in the folders are resolved.
bool samePlace(const std::string& a, const std::string& b) {
  // Catches hard links, whose paths stay different however they are resolved.
  if (sameFile(a, b)) return true;
  std::error_code error;
  // weakly_canonical accepts a tail that does not exist yet, so two spellings of a future output
  // still compare equal.
  const fs::path first = fs::weakly_canonical(fs::absolute(a), error);
  if (error) return false;
  const fs::path second = fs::weakly_canonical(fs::absolute(b), error);
  return !error && first == second;
}

bool isCharacterDevice(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

constexpr const char* kTemporaryMark = ".skarnel-";
constexpr size_t kRandomPart = 6;  // mkostemp's XXXXXX

// A file younger than this may be a run's that has not locked it yet.
constexpr int kLeftoverSeconds = 10;

}  // namespace

std::string temporaryNameFor(const std::string& name, size_t nameMax) {
  // Dot, mark and random part take 1 + 9 + 6 = 16 bytes, so a limit of 255 leaves 239 for the
  // name.
  const size_t added = 1 + std::strlen(kTemporaryMark) + kRandomPart;
  std::string kept = name;
  // The first test keeps the unsigned subtraction from wrapping.
  if (nameMax > added && kept.size() > nameMax - added) {
    kept.resize(nameMax - added);
    // Not in the middle of a UTF-8 character.
    while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) {
      kept.pop_back();
    }
    // The loop dropped the continuation bytes; this drops their lead byte. A multi-byte character
    // that ended exactly at the cut goes as well.
    if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0) kept.pop_back();
  }
  // out.wav becomes .out.wav.skarnel-XXXXXX. The X's have to come last, where mkostemp replaces
  // them.
  return "." + kept + kTemporaryMark + std::string(kRandomPart, 'X');
}

// The counterpart of temporaryNameFor: if the pattern changes there, this test has to follow, or
// leftovers are no longer found.
bool isTemporaryName(const std::string& name) {
  const size_t mark = std::strlen(kTemporaryMark);
  if (name.size() < 1 + mark + kRandomPart || name[0] != '.') return false;
  const size_t at = name.size() - kRandomPart - mark;
  if (name.compare(at, mark, kTemporaryMark) != 0) return false;
  for (size_t i = name.size() - kRandomPart; i < name.size(); ++i) {
    // Without the cast, bytes above 127 could reach isalnum as negative values, which is
    // undefined.
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  return true;
}

// Returns how many files it deleted. A file it cannot open, examine or lock is left alone, and a
// folder it cannot list gives 0.
int removeLeftovers(const std::string& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return 0;
  const int folderDescriptor = ::dirfd(listing);
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name)) continue;
    // O_NOFOLLOW refuses a link with such a name, and O_NONBLOCK keeps a FIFO from hanging the
    // open.
    const int file = ::openat(folderDescriptor, name.c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (file < 0) continue;
    struct stat status {};
    // A living run holds the lock on its file, and the kernel drops it when the process ends.
    // Getting it without waiting therefore means that the owner is gone.
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
        now - status.st_mtime >= kLeftoverSeconds && ::flock(file, LOCK_EX | LOCK_NB) == 0) {
      if (::unlinkat(folderDescriptor, name.c_str(), 0) == 0) ++removed;
    }
    ::close(file);
  }
  ::closedir(listing);
  return removed;
}

// Ends in one of two states: streams_ set, with descriptor_ on the target itself, or a temporary
// file that commit() has to move.
PendingFile::PendingFile(const std::string& target, bool canStream) : target_(target) {
  if (target == kStandardStream) {
    if (!canStream) throw fileError("- (standard output) takes audio only");
    descriptor_ = STDOUT_FILENO;
    streams_ = true;
    return;
  }
  // Links are resolved first, so the rename in commit() replaces the file behind a link and leaves
  // the link standing.
  destination_ = followLinks(target);
  struct stat status {};
  const bool existing = ::stat(destination_.c_str(), &status) == 0;
  if (existing && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) throw fileError(target + ": is a folder");
    if (!canStream || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
      throw fileError(target + ": is " + kindOf(status.st_mode) + ", not a regular file; " +
                      (canStream ? "skarnel writes only files, FIFOs and character devices"
                                 : "this output is written to a regular file only"));
    }
    // The target exists already, so O_CREAT is not needed. For a FIFO, open waits here until a
    // reader appears.
    descriptor_ = ::open(destination_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor_ < 0) throw fileError(target + ": cannot write: " + reason());
    streams_ = true;
    return;
  }

  const fs::path path(destination_);
  // The temporary file goes into the target's folder, since rename cannot cross file systems.
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  removeLeftovers(folder.string());
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when there is no limit or it fails; 255 serves then.
  const std::string hidden =
      temporaryNameFor(path.filename().string(), nameMax > 0 ? static_cast<size_t>(nameMax) : 255);
  const std::string pattern = (folder / hidden).string();
  // mkostemp writes the chosen name into its argument, hence a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor_ < 0) {
    throw fileError(target + ": cannot create a file in " + folder.string() + ": " + reason());
  }
  temporary_ = name.data();
  signalSlot_ = rememberTemporary(temporary_.c_str());
  // On its own descriptor: the data's is closed before the rename.
  lock_ = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  // The lock belongs to the open file that both descriptors share, so it lasts until lock_ is
  // closed too. The result is ignored, so a file system without locks does not stop the run.
  if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
  if (existing) {
    // A replaced file keeps what its owner gave it.
    ::fchmod(descriptor_, status.st_mode & 07777);
    // The owner is only noted here; commit() applies it.
    keepOwner_ = true;
    owner_ = status.st_uid;
    group_ = status.st_gid;
  } else {
    ::fchmod(descriptor_, defaultMode());
  }
}

// Without a commit the temporary file is deleted, so an exception while writing leaves the old
// target as it was. Streams have no temporary name and skip that step.
PendingFile::~PendingFile() {
  if (descriptor_ >= 0 && descriptor_ != STDOUT_FILENO) ::close(descriptor_);
  forgetTemporary(signalSlot_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  if (lock_ >= 0) ::close(lock_);
}

void PendingFile::commit(bool replace) {
  const auto failWith = [&](const std::string& what) {
    // Taken first, because building the message could change errno.
    const std::string text = reason();
    throw fileError(target_ + ": " + what + ": " + text);
  };
  if (streams_) {
    // Nothing to put in place; a pipe has nothing to flush to disk.
    if (descriptor_ != STDOUT_FILENO) {
      // close can report a late write error, so its result counts. The descriptor is cleared
      // before the throw, or the destructor would close it again.
      const int closed = ::close(descriptor_);
      descriptor_ = -1;
      if (closed != 0) failWith("writing failed");
    }
    committed_ = true;
    return;
  }
  // The last point at which an interrupt is looked for before the file goes into place.
  stopIfInterrupted(target_);
  if (keepOwner_ && ::fchown(descriptor_, owner_, group_) != 0) {
    // Not permitted to give the file away: keep at least its group.
    static_cast<void>(::fchown(descriptor_, static_cast<uid_t>(-1), group_));
  }
  // The data has to reach the disk before the rename; otherwise a crash could leave the new name
  // with missing content.
  if (::fsync(descriptor_) != 0) failWith("writing to disk failed");
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) failWith("writing to disk failed");
  const char* from = temporary_.c_str();
  const char* to = destination_.c_str();
  if (replace) {
    // rename swaps the name in one step, so readers see the old file or the new one.
    if (::rename(from, to) != 0) failWith("cannot put the file in place");
  } else if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
    // The test for an existing name and the move are one operation, so a file created since the
    // earlier checks is not overwritten.
    if (errno == EEXIST) {
      throw fileError(target_ + ": appeared meanwhile; not replaced (use --force to replace)");
    }
    // File systems without renameat2: a hard link fails on an existing name too.
    if (errno != EINVAL && errno != ENOSYS) failWith("cannot put the file in place");
    if (::link(from, to) != 0) {
      if (errno == EEXIST) {
        throw fileError(target_ + ": appeared meanwhile; not replaced (use --force to replace)");
      }
      failWith("cannot put the file in place");
    }
    ::unlink(from);
  }
  // Set only once the file is in place; a throw above leaves it false, and the destructor deletes
  // the temporary name.
  committed_ = true;
  forgetTemporary(signalSlot_);
  signalSlot_ = -1;
  ::close(lock_);
  lock_ = -1;
  fsyncFolder(fs::path(destination_).parent_path());
}

void writeAll(PendingFile& file, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    // write may take only part of the bytes: if 4 of 10 go out, the next round offers the other 6.
    // A call broken off by a signal is repeated.
    const ssize_t n = ::write(file.descriptor(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError(file.target() + ": writing failed: " + reason());
    }
    written += static_cast<size_t>(n);
  }
}

void writeWholeFile(const std::string& target, const std::string& bytes, bool replace) {
  PendingFile file(target, true);
  writeAll(file, bytes);
  file.commit(replace);
}

// Device and inode number identify a file whatever its name. If either path is missing, the answer
// is no.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// lstat instead of stat, so a link that points nowhere counts as taken.
bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool isStreamTarget(const std::string& path) {
  if (path == kStandardStream) return true;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

// Differs from isStreamTarget in looking at what standard output is connected to, and in taking
// sockets but not character devices.
bool isPipeTarget(const std::string& path) {
  struct stat status {};
  const int found =
      path == kStandardStream ? ::fstat(STDOUT_FILENO, &status) : ::stat(path.c_str(), &status);
  return found == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

void checkOutputAllowed(const std::string& output, const std::vector<std::string>& inputs,
                        bool force, bool canStream) {
  if (output == kStandardStream) {
    if (!canStream) throw usageError("- (standard output) takes audio only");
    return;
  }
  // Stands before the test of force, so force does not open the way to an input.
  for (const std::string& input : inputs) {
    if (input != kStandardStream && sameFile(output, input)) {
      throw usageError(output + ": is an input file; skarnel never writes over its input");
    }
  }
  struct stat status {};
  if (::stat(output.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) throw fileError(output + ": is a folder");
    if (!S_ISREG(status.st_mode)) {
      const bool stream = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode);
      // A stream is there beforehand and has no content to replace, so the exists test below is
      // bypassed.
      if (stream && canStream) return;
      throw fileError(output + ": is " + kindOf(status.st_mode) + ", not a regular file; " +
                      (stream ? "this output is written to a regular file only"
                              : "skarnel writes only files, FIFOs and character devices"));
    }
  }
  if (!force && exists(output)) {
    throw fileError(output + ": exists; use --force to replace it");
  }
}

void checkNoCollisions(const std::vector<std::string>& outputs,
                       const std::vector<std::string>& inputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& output = outputs[i];
    for (const std::string& input : inputs) {
      if (input == kStandardStream) continue;
      if (output == kStandardStream) {
        // Standard output sent (appended) to an input file.
        struct stat out {};
        struct stat in {};
        // Only a regular file counts, because a terminal can be input and output at once.
        if (::fstat(STDOUT_FILENO, &out) == 0 && ::stat(input.c_str(), &in) == 0 &&
            S_ISREG(out.st_mode) && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
          throw usageError("- (standard output) is the input " + input +
                           "; skarnel never writes over its input");
        }
        continue;
      }
      if (samePlace(output, input)) {
        throw usageError(output + ": is an input file; skarnel never writes over its input");
      }
    }
    // Writing twice to a device such as /dev/null harms nothing.
    if (isCharacterDevice(output)) continue;
    // Looks at earlier entries only, so each pair is compared once.
    for (size_t j = 0; j < i; ++j) {
      const bool bothStandard = output == kStandardStream && outputs[j] == kStandardStream;
      if (bothStandard || (output != kStandardStream && samePlace(output, outputs[j]))) {
        throw usageError(output + ": named twice as an output (also as " + outputs[j] +
                         "); give each output its own name");
      }
    }
  }
}

OutputFolder::OutputFolder(const std::string& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  // Climbs to the first folder that exists. For a/b/c with only a present the list is c, b, and
  // the loop below creates b, then c.
  for (fs::path path = fs::absolute(folder, error).lexically_normal();
       !path.empty() && !fs::exists(fs::symlink_status(path, error)); path = path.parent_path()) {
    missing.push_back(path);
    if (path == path.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted, as another process may have made the folder in between.
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
      // Saved first, since the rmdir calls in removeCreated can change errno.
      const std::string text = reason();
      removeCreated();
      throw fileError(folder + ": cannot create the folder: " + text);
    }
    created_.push_back(it->string());
  }
  if (!fs::is_directory(folder, error)) {
    // A throwing constructor gets no destructor call, so the cleanup is done by hand.
    removeCreated();
    throw fileError(folder + ": is not a folder");
  }
}

// Runs after success as well: rmdir refuses a folder with content, so only unused ones go.
OutputFolder::~OutputFolder() { removeCreated(); }

void OutputFolder::removeCreated() {
  // Innermost first; a folder that holds anything stays.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    // Once one folder stays, its parents cannot be empty either.
    if (::rmdir(it->c_str()) != 0) break;
  }
  created_.clear();
}

}  // namespace skarnel::cli
