// Every file the command writes is safe: outputs that collide are refused
// before any work, special files are never replaced by regular ones, a full
// disk, a write error or a stopping signal leave every existing file as it
// was and no temporary file behind, and a folder made for nothing goes again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_support.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// Looks through subfolders too and takes the mark anywhere in a name, so .out.wav.skarnel-Ab12Cd
// counts. It serves where the folder holds other things that an exact listing would have to name.
bool hasTemporaryFile(const std::string& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (contains(entry.path().filename().string(), ".skarnel-")) return true;
  }
  return false;
}

// Paths have to be compared as the files they lead to, not as text: sub/../in.wav and link.wav are
// both in.wav, and two takes from different folders meet at made/out/take.wav. --force allows
// replacing an older output, but not an input.
TEST(Outputs, CollisionsAreRefusedBeforeAnyWork) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  std::filesystem::create_directories(folder.path("a"));
  std::filesystem::create_directories(folder.path("b"));
  std::filesystem::create_directories(folder.path("sub"));
  writeSound(folder.path("a/take.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
             testSignal(1, 1000, 44100));
  writeSound(folder.path("b/take.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
             testSignal(1, 1000, 44100));
  ASSERT_EQ(::symlink(in.c_str(), folder.path("link.wav").c_str()), 0);

  // Each case gives the arguments, the exit code and a part of the message. A picture brings a
  // .csv of its data beside it, an output that is not typed: --plot x.png also claims x.csv, and
  // curve -o curve.csv names the picture and its data at once.
  const Refusal cases[] = {
      {{"render", in, "-o", folder.path("x.wav"), "--plot", folder.path("x.wav")},
       2,
       "named twice as an output"},
      // The picture's data would land on the audio.
      {{"render", in, "-o", folder.path("x.csv"), "--format", "wav", "--plot",
        folder.path("x.png")},
       2,
       "x.csv: named twice as an output"},
      {{"render", folder.path("a/take.wav"), folder.path("b/take.wav"), "--out-dir",
        folder.path("made/out")},
       2,
       "take.wav: named twice as an output"},
      {{"render", in, "-o", folder.path("sub/../in.wav"), "--force"}, 2, "is an input file"},
      {{"render", in, "-o", folder.path("link.wav"), "--force"}, 2, "is an input file"},
      {{"render", in, "-o", folder.path("out.csv"), "--format", "wav", "--plot",
        folder.path("sub/../out.png")},
       2,
       "out.csv: named twice as an output"},
      {{"curve", "-o", folder.path("curve.csv")}, 2, "named twice as an output"},
  };
  for (const Refusal& c : cases) expectRefused(folder, c);
  EXPECT_FALSE(std::filesystem::exists(folder.path("made"))) << "no folder made for nothing";
}

// A preset or plug-in is read like the sound, so no output may land on it even with --force. The
// names are made to collide: the pictures t.png and plug.png put their data in t.csv and plug.csv,
// here a preset and a plug-in.
TEST(Outputs, PresetAndPluginFilesAreInputsToo) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  ASSERT_EQ(skarnel({"preset", "save", folder.path("q.fxp"), "-q"}).exitCode, 0);
  writeBytes(folder.path("t.csv"), skarnel({"params", "--json"}).out);
  std::filesystem::copy_file(SKARNEL_PLUGIN, folder.path("plug.so"));
  std::filesystem::copy_file(SKARNEL_PLUGIN, folder.path("plug.csv"));

  // The last case names a plug-in that is never created and expects exit code 2, not the 3 of one
  // that cannot be loaded, so the paths must be compared before loading.
  const Refusal cases[] = {
      {{"render", in, "-o", folder.path("q.fxp"), "--format", "wav", "--preset",
        folder.path("q.fxp"), "--force"},
       2,
       "q.fxp: is an input file"},
      {{"render", in, "-o", folder.path("plug.so"), "--format", "wav", "--plugin",
        folder.path("plug.so"), "--force"},
       2,
       "plug.so: is an input file"},
      {{"render", in, "-o", folder.path("x.wav"), "--plot", folder.path("t.png"), "--preset",
        folder.path("t.csv"), "--force"},
       2,
       "t.csv: is an input file"},
      {{"curve", "-o", folder.path("t.png"), "--preset", folder.path("t.csv"), "--force"},
       2,
       "t.csv: is an input file"},
      // The picture's data would land on the plug-in.
      {{"curve", "-o", folder.path("plug.png"), "--plugin", folder.path("plug.csv"), "--force"},
       2,
       "plug.csv: is an input file"},
      {{"preset", "save", folder.path("plug.so.json"), "--plugin", folder.path("plug.so.json")},
       2,
       "is an input file"},
  };
  for (const Refusal& c : cases) expectRefused(folder, c);
}

// For a name without a slash the dynamic loader searches the system's folders. The command must
// put ./ in front, so that libm.so.6 is looked for here and not found, while plug.so is.
TEST(Outputs, APluginNameIsAFileInTheCurrentFolder) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  std::filesystem::copy_file(SKARNEL_PLUGIN, folder.path("plug.so"));
  const auto here = std::filesystem::current_path();
  // The working folder belongs to the whole test process and is passed on to the commands it
  // starts, so it is set back before the checks.
  std::filesystem::current_path(folder.root());
  // The C library is on the system's library path, not in this folder.
  const RunResult system =
      skarnel({"render", in, "-o", folder.path("a.wav"), "--plugin", "libm.so.6"});
  const RunResult local =
      skarnel({"render", in, "-o", folder.path("b.wav"), "--plugin", "plug.so", "-q"});
  std::filesystem::current_path(here);
  EXPECT_EQ(system.exitCode, 3) << system.err;
  EXPECT_TRUE(contains(system.err, "cannot load ./libm.so.6")) << system.err;
  EXPECT_EQ(local.exitCode, 0) << local.err;
  EXPECT_TRUE(std::filesystem::exists(folder.path("b.wav")));
}

// Replacing by rename would turn a FIFO, socket or device into a regular file and cut off its
// users. The command must write into the thing itself or refuse, so stat reads the types back
// after the runs.
TEST(Outputs, SpecialFilesAreNeverReplacedByRegularFiles) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  const std::string fifo = folder.path("pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder.path("socket.wav");
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed, so a path strictly shorter than the array keeps a zero after it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const Refusal cases[] = {
      // AIFF needs to go back to its header, which a FIFO cannot.
      {{"render", in, "-o", fifo, "--format", "aiff"},
       1,
       "pipe.wav: AIFF cannot be written as a stream"},
      {{"render", in, "-o", fifo, "--format", "aiff", "--force"},
       1,
       "AIFF cannot be written as a stream"},
      {{"render", in, "-o", socketPath, "--force"}, 1, "socket.wav: is a socket"},
      {{"render", in, "-o", folder.path("out.wav"), "--plot", folder.path("pipe.png")},
       1,
       "pipe.png: is a FIFO, not a regular file"},
  };
  ASSERT_EQ(::mkfifo(folder.path("pipe.png").c_str(), 0600), 0);
  // Nobody reads either FIFO yet, and a plain open for writing would wait for a reader, so the
  // refusals have to come before it.
  for (const Refusal& c : cases) expectRefused(folder, c);
  ::close(server);

  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  ASSERT_EQ(::stat(socketPath.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));

  // A format that streams goes through the FIFO to its reader.
  std::string received;
  // Opening one end of a FIFO waits for the other, so reading needs its own thread. It ends when
  // the command closes its end; received may be read only after the join.
  std::thread reader([&] { received = readBytes(fifo); });
  const RunResult streamed = skarnel({"render", in, "-o", fifo, "-q"});
  reader.join();
  EXPECT_EQ(streamed.exitCode, 0) << streamed.err;
  EXPECT_EQ(received.substr(0, 4), "RIFF");
  EXPECT_GT(received.size(), 4000u * 2 * 2);
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  // A character device takes the stream, with or without --force.
  for (const bool force : {false, true}) {
    std::vector<std::string> args = {"render", in, "-o", "/dev/null", "-q"};
    if (force) args.push_back("--force");
    const RunResult run = skarnel(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  // For root a rename over /dev/null would succeed and leave a regular file there for the whole
  // system.
  ASSERT_EQ(::stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_FALSE(hasTemporaryFile(folder.root()));
}

// A rename puts a new file in the old one's place, with its own mode and owner, and would replace
// a link rather than its target. The command must therefore find the target first and carry mode
// and owner over.
TEST(Outputs, ALinkIsWrittenThroughAndAReplacedFileKeepsItsMode) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  writeBytes(folder.path("target.wav"), "an earlier render");
  // Neither the 0600 of a private temporary file nor the 0644 of a new file under the usual umask,
  // so a match shows the mode was carried over.
  ASSERT_EQ(::chmod(folder.path("target.wav").c_str(), 0640), 0);
  // Root can give the file away, and the render must keep it so.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(folder.path("target.wav").c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(::symlink("target.wav", folder.path("link.wav").c_str()), 0);

  const RunResult run = skarnel({"render", in, "-o", folder.path("link.wav"), "--force", "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link.wav")));
  EXPECT_EQ(std::filesystem::read_symlink(folder.path("link.wav")), "target.wav");
  EXPECT_EQ(readSound(folder.path("target.wav")).info.frames, 4000);
  struct stat status {};
  ASSERT_EQ(::stat(folder.path("target.wav").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
  }
  EXPECT_EQ(folder.list(), (std::vector<std::string>{"in.wav", "link.wav", "target.wav"}));
}

// A small file system of its own, mounted for the test; skipped where
// mounting is not permitted.
class SmallDisk {
 public:
  // The folder must exist before it can be a mount point. Mounting needs privileges; when it
  // fails, errno is read at once, before another call can change it.
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

TEST(Outputs, AFullDiskIsAnErrorAndLeavesTheOldFiles) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 44100, 44100));
  // Declared after folder and so destroyed before it: the mount is gone when the folder around it
  // is removed.
  SmallDisk disk(folder.path("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  const auto onDisk = [&](const std::string& name) { return folder.path("disk/" + name); };
  writeBytes(onDisk("out.wav"), "an earlier render");
  writeBytes(onDisk("levels.png"), "an earlier picture");
  writeBytes(onDisk("levels.csv"), "its data");
  writeBytes(onDisk("curve.png"), "an earlier curve");
  // Leaves room for the data, not for a picture.
  writeBytes(onDisk("filler"), std::string(40 * 1024, 'f'));

  // With pages of 4 KiB the four old files take 16 KiB and the filler 40, which leaves 8 of the
  // 64. The 16-bit sound needs 176400 bytes. In the second case the audio goes to the outer disk
  // and only the picture fails, yet the audio must not appear either.
  const Refusal cases[] = {
      {{"render", in, "-o", onDisk("out.wav"), "--force"}, 1, "No space left on device"},
      {{"render", in, "-o", folder.path("fresh.wav"), "--plot", onDisk("levels.png"), "--force"},
       1,
       "levels.png"},
      {{"curve", "-o", onDisk("curve.png"), "--force", "--rate", "8000", "-p", "Ratio=1:4"},
       1,
       "curve"},
  };
  for (const Refusal& c : cases) {
    expectRefused(folder, c);
    EXPECT_EQ(readBytes(onDisk("out.wav")), "an earlier render");
    EXPECT_EQ(readBytes(onDisk("levels.png")), "an earlier picture");
    EXPECT_EQ(readBytes(onDisk("levels.csv")), "its data");
    EXPECT_EQ(readBytes(onDisk("curve.png")), "an earlier curve");
    EXPECT_FALSE(std::filesystem::exists(folder.path("fresh.wav")))
        << "the audio waits for its picture";
    EXPECT_FALSE(hasTemporaryFile(folder.root()));
  }
}

// Whichever of the three signals comes, the render stops, removes its temporary file and exits
// with 130, not with 128 plus the signal's number, which would be 143 for SIGTERM.
TEST(Outputs, StoppingSignalsLeaveNoTemporaryFile) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  // Long enough, in blocks of one frame, to be stopped in the middle.
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 44100 * 60, 44100));
  writeBytes(folder.path("out.wav"), "an earlier render");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    RunOptions options;
    options.signal = signal;
    // Has to fall after the command has set up its handlers and before 2646000 blocks of one frame
    // are done.
    options.signalAtMs = {300};
    const RunResult run = runProgram(
        SKARNEL_COMMAND, {"render", in, "-o", folder.path("out.wav"), "--force", "--block", "1"},
        options);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_TRUE(contains(run.err, "interrupted; nothing written")) << run.err;
    EXPECT_EQ(readBytes(folder.path("out.wav")), "an earlier render");
    EXPECT_EQ(folder.list(), (std::vector<std::string>{"in.wav", "out.wav"}));
  }
}

// The first signal asks for an orderly stop, which the render cannot take up while it waits in a
// read. The second, 300 ms later, must remove the temporary file and end the process by the signal
// itself.
TEST(Outputs, ASecondSignalRemovesPendingFilesAtOnce) {
  TempFolder folder;
  writeBytes(folder.path("out.wav"), "an earlier render");
  // An input that stalls: a FIFO whose writer sends the start of a WAV
  // file and then nothing, so that the render waits in a read and cannot
  // stop at the first signal.
  const std::string fifo = folder.path("stalled.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeSound(folder.path("start.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
             testSignal(2, 44100, 44100));
  // The header, still claiming 44100 frames, and 8192 frames of 4 bytes. These 32812 bytes fit in
  // a Linux pipe's usual 64 KiB, so the write below does not wait for them to be read.
  const std::string start = readBytes(folder.path("start.wav")).substr(0, 44 + 4 * 8192);
  // If the command is gone before the writer is done, the write fails with an error instead of
  // ending the whole test process.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int descriptor = ::open(fifo.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    EXPECT_EQ(::write(descriptor, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // While the descriptor is open the reader waits; closing it would end the file. 1500 ms is
    // longer than the 600 at which the second signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::close(descriptor);
  });
  RunOptions options;
  options.signal = SIGTERM;
  options.signalAtMs = {300, 600};
  const RunResult run = runProgram(
      SKARNEL_COMMAND, {"render", fifo, "-o", folder.path("out.wav"), "--force", "--warm-up", "0"},
      options);
  writer.join();
  EXPECT_EQ(run.exitCode, -1) << "ended by the signal: " << run.err;
  EXPECT_EQ(readBytes(folder.path("out.wav")), "an earlier render");
  EXPECT_FALSE(hasTemporaryFile(folder.root()));
}

// A CAF file of `frames` frames of stereo 64-bit floats whose audio is a
// hole: gigabytes that take no room and read as silence.
void writeSparseCaf(const std::string& path, uint64_t frames) {
  // CAF headers are big-endian, so put writes the highest byte first: put(1, 2) shifts by 8 and
  // then by 0 and gives the bytes 0 and 1.
  std::string header = "caff";
  const auto put = [&](uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
      header += static_cast<char>((value >> shift) & 0xFFu);
    }
  };
  put(1, 2);  // version
  put(0, 2);
  header += "desc";
  // Eight bytes of rate and six fields of four make 32.
  put(32, 8);
  put(std::bit_cast<uint64_t>(48000.0), 8);
  header += "lpcm";
  put(3, 4);   // float, little-endian
  put(16, 4);  // bytes a packet
  put(1, 4);   // frames a packet
  put(2, 4);   // channels
  put(64, 4);  // bits
  header += "data";
  put(frames * 16 + 4, 8);
  put(0, 4);  // edit count
  writeBytes(path, header);
  // Lengthens the file past its 68 bytes of header without writing any audio, which leaves the
  // hole.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(header.size() + frames * 16)), 0);
}

TEST(Outputs, AnOutputPast4GiBIsRf64OrRefusedBeforeAnyWork) {
  TempFolder folder;
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(folder.root().c_str(), &disk), 0);
  if (static_cast<double>(disk.f_bavail) * disk.f_frsize < 2e9) {
    GTEST_SKIP() << "less than 2 GB free for the start of a render";
  }
  // 4 GiB and a little more of 64-bit stereo output, 2 ^ 28 frames.
  const std::string in = folder.path("long.caf");
  // The extra second is 768000 bytes past 2 ^ 32, so the size of the audio no longer fits 32 bits.
  writeSparseCaf(in, (uint64_t{1} << 28) + 48000);

  // A format whose header tells 32-bit sizes cannot take it: said before any work.
  for (const char* output : {"long.aiff", "long.au"}) {
    SCOPED_TRACE(output);
    const RunResult run = skarnel({"render", in, "-o", folder.path(output), "--warm-up", "0"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err,
                         "holds at most 4 GiB of audio and this output takes 4.0 GiB; "
                         "give --format rf64, w64 or caf"))
        << run.err;
    EXPECT_EQ(folder.list(), std::vector<std::string>{"long.caf"});
  }

  // WAV becomes RF64 from its first bytes on; the render is stopped once
  // they are there (the whole of it would write 4 GiB).
  std::string start;
  RunOptions options;
  options.timeoutSeconds = 60;
  // Polled while the command runs. The temporary file may not be there yet, or may still be empty;
  // both give false and another look later. Once it has four bytes they are kept for the check
  // below and the command is stopped.
  options.signalWhen = [&] {
    for (const std::string& name : folder.list()) {
      if (name.rfind(".long.wav.skarnel-", 0) != 0) continue;
      start = readBytes(folder.path(name)).substr(0, 4);
      return start.size() == 4;
    }
    return false;
  };
  const RunResult run = runProgram(
      SKARNEL_COMMAND,
      {"render", in, "-o", folder.path("long.wav"), "--warm-up", "0", "--no-loudness"}, options);
  EXPECT_EQ(start, "RF64");
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_EQ(folder.list(), std::vector<std::string>{"long.caf"});

  // A short render says it is WAV still.
  writeSound(folder.path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
             testSignal(2, 4000, 44100));
  const RunResult short_ =
      skarnel({"render", folder.path("short.wav"), "-o", folder.path("out.wav")});
  EXPECT_TRUE(contains(short_.out, "WAV 16-bit (dithered)")) << short_.out;
  EXPECT_EQ(readBytes(folder.path("out.wav")).substr(0, 4), "RIFF");
}

// One render must sweep its folder of what dead runs left, whatever output that was for. A file
// goes only if its name has the right form, it is old and nobody holds a lock on it; each of the
// three that stay misses one of these.
TEST(Outputs, LeftoversOfDeadRunsGoAndLongNamesStillWork) {
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  const auto make = [&](const std::string& name, bool old) {
    writeBytes(folder.path(name), "half a render");
    if (!old) return;
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.path(name).c_str(), times, 0), 0);
  };
  make(".out.wav.skarnel-Ab12Cd", true);   // a SIGKILL's: goes
  make(".live.wav.skarnel-Zz99Yy", true);  // a running render's, locked: stays
  make(".new.wav.skarnel-Qq11Ww", false);  // just made, maybe not locked yet: stays
  make(".notes.skarnel-txt", true);        // not such a name: stays
  const int live = ::open(folder.path(".live.wav.skarnel-Zz99Yy").c_str(), O_RDONLY);
  // The lock lasts as long as this descriptor is open, so it is closed only after the command is
  // through.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  // A name at the file system's limit: the temporary name must fit too.
  const long nameMax = ::pathconf(folder.root().c_str(), _PC_NAME_MAX);
  // With a limit of 255 this is 251 letters and .wav. A temporary name like those above adds 16
  // characters, one in front and 15 behind, and would come to 271, so the command has to shorten
  // it.
  const std::string longName = std::string(static_cast<size_t>(nameMax) - 4, 'n') + ".wav";
  const RunResult run = skarnel({"render", in, "-o", folder.path(longName), "-q"});
  ::close(live);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(folder.list(),
            (std::vector<std::string>{".live.wav.skarnel-Zz99Yy", ".new.wav.skarnel-Qq11Ww",
                                      ".notes.skarnel-txt", "in.wav", longName}));
}

// A rename can reach the disk before the data does, and a crash between them would leave the name
// on an empty or partial file. That order shows only in the calls themselves, so the test reads it
// from a log.
TEST(Outputs, EveryFileIsOnDiskBeforeItTakesItsName) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must come first; the shim cannot be preloaded";
#endif
  // The shim logs each fsync with its file, each rename and link, in order.
  TempFolder folder;
  const std::string in = folder.path("in.wav");
  writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, testSignal(2, 4000, 44100));
  const std::string log = folder.path("calls.log");
  const auto calls = [&](const std::vector<std::string>& args) {
    RunOptions options;
    options.environment = {{"LD_PRELOAD", SKARNEL_FILE_CALLS_SHIM}, {"SKARNEL_FILE_CALLS", log}};
    // Starts the log afresh, so that an fsync of an earlier case cannot count for this one.
    std::filesystem::remove(log);
    const RunResult run = runProgram(SKARNEL_COMMAND, args, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return lines(readBytes(log));
  };
  // The order matters: the second case needs the new.wav of the first to have something to
  // replace.
  const struct {
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {{"render", in, "-o", folder.path("new.wav"), "-q"}, "new.wav"},             // renameat2
      {{"render", in, "-o", folder.path("new.wav"), "-q", "--force"}, "new.wav"},  // rename
      {{"preset", "save", folder.path("p.fxp"), "-q"}, "p.fxp"},
      {{"render", in, "-o", folder.path("x.wav"), "--plot", folder.path("x.png"), "-q"}, "x.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(commandText(c.args));
    const std::vector<std::string> logged = calls(c.args);
    // "put TEMPORARY TARGET": the file synced last before it took the name.
    bool placed = false;
    for (size_t i = 0; i < logged.size(); ++i) {
      const std::string& line = logged[i];
      // The slash keeps the temporary's own name from matching: /.new.wav.skarnel- does not
      // contain /new.wav.
      if (line.rfind("put ", 0) != 0 || !contains(line, "/" + c.target)) continue;
      // Takes the text between the first and second space: in "put /t/.a /t/a" the second is at 9,
      // so five characters from 4 on, /t/.a. The paths must hold no spaces.
      const std::string temporary = line.substr(4, line.find(' ', 4) - 4);
      bool synced = false;
      for (size_t j = 0; j < i; ++j) synced = synced || logged[j] == "fsync " + temporary;
      EXPECT_TRUE(synced) << "no fsync of " << temporary << " before it was put in place";
      placed = true;
    }
    // Without this a log with no matching line would pass.
    EXPECT_TRUE(placed) << readBytes(log);
  }
}

// Neither made nor deeper was there before, so both have to go once the only input fails.
TEST(Outputs, AFolderMadeForARunThatWroteNothingIsRemoved) {
  TempFolder folder;
  writeBytes(folder.path("bad.wav"), "not audio");
  const RunResult run =
      skarnel({"render", folder.path("bad.wav"), "--out-dir", folder.path("made/deeper")});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder.path("made")));
  EXPECT_EQ(folder.list(), std::vector<std::string>{"bad.wav"});
}

}  // namespace
}  // namespace skarnel::cli
