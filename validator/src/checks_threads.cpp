// Threads and instances: parameters set and read on other threads while the
// audio thread runs, many instances in sequence and in parallel, and the
// heap calls made inside processReplacing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "checks.h"
#include "skarnel/alloc_count.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKARNEL_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SKARNEL_SLOW_BUILD 1
#endif
#endif

namespace skarnel::validate {

double watchdogSeconds() {
#if defined(SKARNEL_SLOW_BUILD)
  return 600.0;
#else
  return 120.0;
#endif
}

double checkTimeoutSeconds() { return watchdogSeconds() + 60.0; }

namespace {
uint64_t earlierCalls = 0;
uint64_t earlierHeap = 0;
}  // namespace

void setEarlierProcessing(uint64_t calls, uint64_t heap) {
  earlierCalls = calls;
  earlierHeap = heap;
}

namespace {

// Runs `work` on a thread of its own and waits for it at most `seconds`.
// Answers false when it did not finish: the thread is then left running and
// the caller must give up the process.
bool finishedWithin(std::function<void()> work, double seconds) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread runner([shared, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished = true;
    shared->done.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared->mutex);
  const bool finished = shared->done.wait_for(lock, std::chrono::duration<double>(seconds),
                                              [&] { return shared->finished; });
  lock.unlock();
  if (finished) {
    runner.join();
  } else {
    runner.detach();
  }
  return finished;
}

}  // namespace

Outcome checkConcurrency(Session& session) {
  const int rounds = session.scaled(2, 40);
  constexpr int kBlocks = 500;
  constexpr int32_t kFrames = 32;
  auto instance = session.open();
  applySettings(*instance, session.busy());
  Rng rng = session.rng("threads.concurrency");
  const Signal input = noise(rng, session.inputs(), kBlocks * kFrames, 0.8f);
  const uint64_t setterSeed = rng.next();

  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::atomic<uint64_t> sets{0}, reads{0}, strangeReads{0};
  size_t nonFinite = 0;
  int blocks = 0;
  const int params = session.params();
  // One pass over the input in blocks of kFrames, each counted in `done`;
  // answers its non-finite output samples.
  auto runBlocks = [&](int& done) {
    Signal output = padded(makeSignal(session.outputs(), frames(input)));
    Signal source = padded(input);
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<float*> in, out;
      for (auto& channel : source) in.push_back(channel.data() + b * kFrames);
      for (auto& channel : output) out.push_back(channel.data() + b * kFrames);
      processBlock(*instance, in.data(), out.data(), kFrames);
      ++done;
    }
    unpad(output);
    return countNonFinite(output);
  };
  const bool finished = finishedWithin(
      [&] {
        // The control side: one thread sets every parameter over and over,
        // another reads them and their texts.
        std::thread setter([&] {
          Rng values(setterSeed);
          started.fetch_add(1);
          while (!stop.load()) {
            for (int i = 0; i < params; ++i) instance->setParameter(i, values.unit());
            sets.fetch_add(static_cast<uint64_t>(params));
            if (params == 0) std::this_thread::yield();
          }
        });
        std::thread reader([&] {
          char text[512];
          started.fetch_add(1);
          while (!stop.load()) {
            for (int i = 0; i < params; ++i) {
              const float value = instance->getParameter(i);
              if (!(value >= 0.0f && value <= 1.0f)) strangeReads.fetch_add(1);
              instance->dispatch(vst2::effGetParamDisplay, i, 0, text);
            }
            reads.fetch_add(static_cast<uint64_t>(params));
            if (params == 0) std::this_thread::yield();
          }
        });
        // The audio thread.
        std::thread audio([&] {
          while (started.load() < 2) std::this_thread::yield();
          for (int r = 0; r < rounds; ++r) {
            nonFinite += runBlocks(blocks);
          }
          stop.store(true);
        });
        audio.join();
        setter.join();
        reader.join();
        // Random settings from a thread may well silence a plug-in for the
        // whole run (a long delay, a wet level at 0) on one machine and not
        // on another; the same instance with the busy settings again, alone,
        // must be heard.
        applySettings(*instance, session.busy());
        int alone = 0;
        nonFinite += runBlocks(alone);
      },
      watchdogSeconds());
  if (!finished) {
    session.abandon("threads.concurrency",
                    strf("no end after %.0f s: %d blocks processed, %llu sets, %llu reads",
                         watchdogSeconds(), blocks, static_cast<unsigned long long>(sets.load()),
                         static_cast<unsigned long long>(reads.load())));
  }
  const std::string figure = strf(
      "%d blocks of %d frames while %llu sets and %llu reads ran on two other threads, then %d "
      "with the busy settings alone: %zu non-finite samples, %llu reads outside 0..1",
      blocks, kFrames, static_cast<unsigned long long>(sets.load()),
      static_cast<unsigned long long>(reads.load()), kBlocks, nonFinite,
      static_cast<unsigned long long>(strangeReads.load()));
  return {nonFinite == 0 && strangeReads.load() == 0 ? Verdict::kPass : Verdict::kFail, figure};
}

namespace {

constexpr int kInstances = 128;

// One instance's job: its rate, settings, input and blocks, and what it
// gives when it runs alone.
struct Job {
  float rate = 44100.0f;
  Settings settings;
  Signal input;
  std::vector<int32_t> pieces;
  Signal alone;
};

// The jobs and their lone results, made once per run and shared by the
// sequence and parallel checks.
const std::vector<Job>& jobs(Session& session) {
  static std::vector<Job> cached;
  static std::string key;
  const std::string wanted =
      strf("%s|%llu|%d", session.path().c_str(), static_cast<unsigned long long>(session.seed()),
           session.full() ? 1 : 0);
  if (key == wanted && !cached.empty()) return cached;
  static const float kJobRates[] = {44100.0f, 48000.0f,  96000.0f, 22050.0f,
                                    8000.0f,  192000.0f, 44100.5f};
  Rng rng = session.rng("instances");
  const int length = session.scaled(2048, 16384);
  cached.assign(kInstances, Job{});
  for (Job& job : cached) {
    job.rate = kJobRates[rng.next() % std::size(kJobRates)];
    job.settings = randomSettings(rng, session.params());
    job.input = noise(rng, session.inputs(), length, rng.uniform(0.05f, 2.0f));
    job.pieces = randomPieces(rng, length, 1024);
    auto instance = session.open(job.rate);
    applySettings(*instance, job.settings);
    job.alone = render(*instance, job.input, job.pieces, session.outputs());
  }
  key = wanted;
  return cached;
}

std::unique_ptr<host::Instance> prepare(Session& session, const Job& job) {
  auto instance = session.open(job.rate);
  applySettings(*instance, job.settings);
  return instance;
}

// Advances the job's instance by its next piece; answers false at the end.
struct Runner {
  const Job* job = nullptr;
  std::unique_ptr<host::Instance> instance;
  Signal source;
  Signal output;
  size_t piece = 0;
  int offset = 0;

  void start(Session& session, const Job& j) {
    job = &j;
    instance = prepare(session, j);
    source = padded(j.input);
    output = padded(makeSignal(session.outputs(), frames(j.input)));
  }
  bool step() {
    if (piece >= job->pieces.size()) return false;
    const int32_t size = job->pieces[piece++];
    std::vector<float*> in, out;
    for (auto& channel : source) in.push_back(channel.data() + offset);
    for (auto& channel : output) out.push_back(channel.data() + offset);
    processBlock(*instance, in.data(), out.data(), size);
    offset += size;
    return true;
  }
};

// How the runs of the jobs compare with the jobs run alone.
struct Comparison {
  int differing = 0;
  double largestDb = -600.0;
};

Comparison compareWithAlone(std::vector<Runner>& runners, const std::vector<Job>& all) {
  Comparison compared;
  for (size_t i = 0; i < all.size(); ++i) {
    unpad(runners[i].output);
    if (countDifferent(runners[i].output, all[i].alone) == 0) continue;
    ++compared.differing;
    compared.largestDb =
        std::max(compared.largestDb, largestDifferenceDb(all[i].alone, runners[i].output));
  }
  return compared;
}

// Rounding that follows the buffers' addresses is no fault; instances that
// hear each other are.
Outcome judge(const Comparison& compared, const std::string& figure) {
  if (compared.differing == 0) return {Verdict::kPass, figure};
  const std::string largest =
      strf(", largest difference %.1f dB against the peak", compared.largestDb);
  if (compared.largestDb < kRoundingDb) {
    return {Verdict::kWarn, figure + largest + " (rounding only)"};
  }
  return {Verdict::kFail, figure + largest};
}

}  // namespace

Outcome checkInstancesSequence(Session& session) {
  if (auto answer = notComparable(session)) return *answer;
  const std::vector<Job>& all = jobs(session);
  std::vector<Runner> runners(all.size());
  for (size_t i = 0; i < all.size(); ++i) runners[i].start(session, all[i]);
  // All alive at once, one piece of each in turn.
  for (bool any = true; any;) {
    any = false;
    for (Runner& runner : runners) any = runner.step() || any;
  }
  const Comparison compared = compareWithAlone(runners, all);
  const int differing = compared.differing;
  const std::string figure = strf(
      "%zu instances with their own settings and rates, alive together and run in turn: %d "
      "differ from the same settings run alone",
      all.size(), differing);
  return judge(compared, figure);
}

Outcome checkInstancesParallel(Session& session) {
  if (auto answer = notComparable(session)) return *answer;
  const std::vector<Job>& all = jobs(session);
  const unsigned hardware = std::max(2u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::min(hardware, 16u));
  std::vector<Runner> runners(all.size());
  std::atomic<int> ready{0};
  // Hosts make and close instances on one thread and process them on many;
  // the hostile levels make and close them on the processing threads too,
  // entry calls at the same time.
  const bool hostile = session.strict(kHostileLevel);
  if (!hostile) {
    for (size_t i = 0; i < all.size(); ++i) runners[i].start(session, all[i]);
  }
  const bool finished = finishedWithin(
      [&] {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
          pool.emplace_back([&, t] {
            auto mine = [&](auto each) {
              for (size_t i = static_cast<size_t>(t); i < all.size();
                   i += static_cast<size_t>(threads)) {
                each(i);
              }
            };
            if (hostile) mine([&](size_t i) { runners[i].start(session, all[i]); });
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            for (bool any = true; any;) {
              any = false;
              mine([&](size_t i) { any = runners[i].step() || any; });
            }
            if (hostile) mine([&](size_t i) { runners[i].instance.reset(); });
          });
        }
        for (auto& thread : pool) thread.join();
      },
      watchdogSeconds());
  if (!finished) {
    session.abandon("instances.parallel",
                    strf("%d threads did not finish within %.0f s", threads, watchdogSeconds()));
  }
  const Comparison compared = compareWithAlone(runners, all);
  const int differing = compared.differing;
  const std::string figure =
      strf("%zu instances %s on %d threads at once: %d differ from the same settings run alone",
           all.size(), hostile ? "made, run and closed" : "run", threads, differing);
  return judge(compared, figure);
}

Outcome checkRealTime(Session& session) {
  if (!alloc::selfTest()) {
    return {Verdict::kFail, "the validator's heap counting is not live in this build"};
  }
  Rng rng = session.rng("rt.alloc");
  auto instance = session.open();
  applySettings(*instance, session.busy());
  const alloc::Counts before = alloc::counts();
  const uint64_t callsBefore = processCalls();
  const int blocks = session.scaled(2000, 50000);
  Signal source = padded(noise(rng, session.inputs(), 4096, 1.0f));
  Signal output = padded(makeSignal(session.outputs(), 4096));
  std::vector<float*> in, out;
  for (auto& channel : source) in.push_back(channel.data());
  for (auto& channel : output) out.push_back(channel.data());
  const alloc::Counts controlBefore = alloc::counts(alloc::Scope::kControl);
  int parameterChanges = 0;
  for (int b = 0; b < blocks; ++b) {
    // Between blocks what a host does: parameter changes, now and then a
    // new rate, now and then a bad sample.
    const int kind = rng.range(0, 99);
    {
      alloc::Gate gate(alloc::Scope::kControl);  // reported, not judged
      if (kind < 60 && session.params() > 0) {
        instance->setParameter(rng.range(0, session.params() - 1), rng.unit());
        ++parameterChanges;
      } else if (kind == 60) {
        // A host switches the mains off around a new rate; a hostile one
        // does not.
        const bool hostile = session.strict(kHostileLevel);
        if (!hostile) instance->suspend();
        instance->setSampleRate(rng.range(0, 1) ? 48000.0f : 44100.0f);
        if (!hostile) instance->resume();
      }
    }
    if (kind == 61 && !source.empty()) source[0][0] = std::numeric_limits<float>::quiet_NaN();
    processBlock(*instance, in.data(), out.data(), rng.logRange(4096));
    if (kind == 61 && !source.empty()) source[0][0] = 0.0f;
  }
  const uint64_t own = alloc::counts().total() - before.total();
  const uint64_t ownCalls = processCalls() - callsBefore;
  const uint64_t control = alloc::counts(alloc::Scope::kControl).total() - controlBefore.total();
  const uint64_t wholeRun = alloc::counts().total() + earlierHeap;
  const std::string figure = strf(
      "%llu heap calls in %llu processReplacing calls here, %llu in %llu over the whole "
      "run; setParameter and rate changes: %llu in %d; counting %s",
      static_cast<unsigned long long>(own), static_cast<unsigned long long>(ownCalls),
      static_cast<unsigned long long>(wholeRun),
      static_cast<unsigned long long>(processCalls() + earlierCalls),
      static_cast<unsigned long long>(control), parameterChanges, alloc::coverage().c_str());
  if (own > 0 || wholeRun > 0) return {Verdict::kFail, figure};
  if (!alloc::countsCAllocator()) return {Verdict::kInfo, figure};
  return {Verdict::kPass, figure};
}

}  // namespace skarnel::validate
