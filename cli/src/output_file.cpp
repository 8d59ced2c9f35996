#include "skarnel/cli/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "skarnel/cli/failure.h"

namespace skarnel::cli {

namespace {

std::string reason() { return std::strerror(errno); }

// The permissions a plain open(O_CREAT, 0666) would give.
mode_t defaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PendingFile::PendingFile(const std::string& target) : target_(target) {
  const std::filesystem::path path(target);
  auto folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Hidden, and named after the target so that a leftover after a crash
  // says what it was.
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".skarnel-XXXXXX";
  const std::string pattern = (folder / hidden).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor_ < 0) {
    throw fileError(target + ": cannot create a file in " + folder.string() + ": " + reason());
  }
  temporary_ = name.data();
  ::fchmod(descriptor_, defaultMode());
}

PendingFile::~PendingFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void PendingFile::commit(bool replace) {
  const auto failWith = [&](const std::string& what) {
    const std::string text = reason();
    throw fileError(target_ + ": " + what + ": " + text);
  };
  if (::fsync(descriptor_) != 0) failWith("writing to disk failed");
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) failWith("writing to disk failed");
  if (replace) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
      failWith("cannot put the file in place");
  } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                         RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      throw fileError(target_ +
                      ": appeared while rendering; not replaced (use --force to replace)");
    }
    // File systems without renameat2: a hard link fails on an existing name too.
    if (errno != EINVAL && errno != ENOSYS) failWith("cannot put the file in place");
    if (::link(temporary_.c_str(), target_.c_str()) != 0) {
      if (errno == EEXIST) {
        throw fileError(target_ +
                        ": appeared while rendering; not replaced (use --force to replace)");
      }
      failWith("cannot put the file in place");
    }
    ::unlink(temporary_.c_str());
  }
  committed_ = true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

void makeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw fileError(folder + ": cannot create the folder: " + error.message());
  if (!std::filesystem::is_directory(folder, error)) throw fileError(folder + ": is not a folder");
}

void checkOutputAllowed(const std::string& output, const std::vector<std::string>& inputs,
                        bool force) {
  for (const std::string& input : inputs) {
    if (sameFile(output, input)) {
      throw fileError(output + ": is an input file; skarnel never writes over its input");
    }
  }
  struct stat status {};
  if (::stat(output.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw fileError(output + ": is a folder");
  }
  if (!force && exists(output)) {
    throw fileError(output + ": exists; use --force to replace it");
  }
}

}  // namespace skarnel::cli
