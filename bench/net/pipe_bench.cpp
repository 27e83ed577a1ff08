// Pipe throughput between two threads at 64 KiB writes, next to an operating-system pipe (pipe(2))
// between two threads and a plain memcpy loop over the same bytes in the same run. Each reader copies
// what it reads into its own buffer, as a consumer would. Figures are bytes per second of process CPU
// time and of wall time. The runs are interleaved over several rounds (pipe(2) first in each round)
// and the medians are printed, with the median of each round's ratio to pipe(2).
//
// Usage: net_bench [rounds (default 7)] [one pipe run to time alone, 0-2, as for a profiler]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <ctime>
#include <unistd.h>

#include "net/pipe_io.h"

using namespace bigcommerce;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t Chunk = 64 * 1024;
constexpr int64_t Total = 1ll << 30;

struct TRate {
  double Wall, Cpu; // MB per second of wall time and of process CPU time
};

// Times Body on the wall clock and on the process CPU clock (both threads of a run count).
template <class F> TRate Measure(int64_t Bytes, F Body) {
  timespec c0, c1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  auto start = Clock::now();
  Body();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
  return {Bytes / wall / 1e6, Bytes / cpu / 1e6};
}

TRate OsPipe(const std::vector<uint8_t> &src, std::vector<uint8_t> &dst) {
  int fds[2];
  if (pipe(fds) != 0)
    std::abort();
  TRate r = Measure(Total, [&] {
    std::thread writer([&] {
      for (int64_t done = 0; done < Total; done += Chunk)
        for (int32_t off = 0; off < Chunk;) {
          ssize_t n = write(fds[1], src.data() + off, Chunk - off);
          if (n <= 0)
            std::abort();
          off += static_cast<int32_t>(n);
        }
      close(fds[1]);
    });
    int64_t got = 0;
    for (ssize_t n; (n = read(fds[0], dst.data(), Chunk)) > 0;)
      got += n;
    writer.join();
    if (got != Total)
      std::fprintf(stderr, "pipe(2) delivered %lld of %lld bytes\n", (long long)got, (long long)Total);
  });
  close(fds[0]);
  return r;
}

double MemcpyLoop(const std::vector<uint8_t> &src, std::vector<uint8_t> &dst) {
  auto start = Clock::now();
  uint64_t guard = 0;
  for (int64_t done = 0; done < Total; done += Chunk) {
    std::memcpy(dst.data(), src.data(), Chunk);
    guard += dst[done / Chunk % Chunk];
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (guard == 42)
    std::puts("");
  return Total / s / 1e6;
}

TRate PipeRun(const std::vector<uint8_t> &src, std::vector<uint8_t> &dst, TScPipeOptions options) {
  TScPipe pipe(options);
  return Measure(Total, [&] {
    std::thread writer([&] {
      TScMemoryRef buffer{const_cast<uint8_t *>(src.data()), 0, Chunk};
      for (int64_t done = 0; done < Total; done += Chunk)
        pipe.Writer().Write(buffer);
      pipe.Writer().Complete();
    });
    int64_t got = 0;
    while (true) {
      TScReadResult r = pipe.Reader().Read();
      if (r.Sequence) {
        TScSequencePosition p = r.Sequence->GetStart();
        TScMemoryRef m;
        while (r.Sequence->TryGetNext(p, m)) {
          int32_t off = 0;
          while (off < m.Count) {
            int32_t n = std::min(m.Count - off, Chunk);
            std::memcpy(dst.data(), m.Data() + off, n);
            off += n;
          }
          got += m.Count;
        }
        pipe.Reader().AdvanceTo(r.Sequence->GetEnd());
      }
      if (r.IsCompleted)
        break;
    }
    writer.join();
    if (got != Total)
      std::fprintf(stderr, "pipe delivered %lld of %lld bytes\n", (long long)got, (long long)Total);
  });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int only = argc > 2 ? std::atoi(argv[2]) : -1;
  std::vector<uint8_t> src(Chunk), dst(Chunk);
  for (int32_t i = 0; i < Chunk; ++i)
    src[i] = static_cast<uint8_t>(i * 31);
  double copy = MemcpyLoop(src, dst);
  std::printf("%-34s %10.0f MB/s\n", "memcpy loop, 64 KiB", copy);
  struct TRun {
    const char *name;
    TScPipeOptions options;
    std::vector<double> wall, cpu, wallRatio, cpuRatio;
  } runs[] = {
      {"pipe, defaults (4 KiB segments)", TScPipeOptions{}, {}, {}, {}, {}},
      {"pipe, 4 KiB segments, 4 MiB pause", TScPipeOptions{4096, 4 << 20, 1 << 20}, {}, {}, {}, {}},
      {"pipe, 64 KiB segments", TScPipeOptions{65536, -1, -1}, {}, {}, {}, {}},
  };
  std::vector<double> osWall, osCpu;
  for (int round = 0; round < rounds; ++round) {
    TRate os = OsPipe(src, dst);
    osWall.push_back(os.Wall);
    osCpu.push_back(os.Cpu);
    for (auto &run : runs) {
      if (only >= 0 && &run != &runs[only])
        continue;
      TRate pipe = PipeRun(src, dst, run.options);
      run.wall.push_back(pipe.Wall);
      run.cpu.push_back(pipe.Cpu);
      run.wallRatio.push_back(pipe.Wall / os.Wall);
      run.cpuRatio.push_back(pipe.Cpu / os.Cpu);
    }
  }
  std::printf("medians of %d interleaved rounds, %lld MiB each run:\n", rounds, (long long)(Total >> 20));
  std::printf("%-34s %10.0f MB/s wall %10.0f MB/s CPU\n", "pipe(2), 64 KiB writes", Median(osWall),
              Median(osCpu));
  for (auto &run : runs)
    if (!run.wall.empty())
      std::printf("%-34s %10.0f MB/s wall %10.0f MB/s CPU  ratio to pipe(2) %.2fx wall %.2fx CPU\n", run.name,
                  Median(run.wall), Median(run.cpu), Median(run.wallRatio), Median(run.cpuRatio));
  return 0;
}
