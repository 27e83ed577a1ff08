// Pipe throughput between two threads at 64 KiB writes, next to a plain memcpy loop over the same bytes
// in the same run. The reader copies what it reads into its own buffer, as a consumer would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "net/pipe_io.h"

using namespace bigcommerce;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t Chunk = 64 * 1024;
constexpr int64_t Total = 4ll << 30;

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

double PipeRun(const std::vector<uint8_t> &src, std::vector<uint8_t> &dst, TScPipeOptions options) {
  TScPipe pipe(options);
  auto start = Clock::now();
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
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (got != Total)
    std::fprintf(stderr, "pipe delivered %lld of %lld bytes\n", (long long)got, (long long)Total);
  return Total / s / 1e6;
}

} // namespace

int main() {
  std::vector<uint8_t> src(Chunk), dst(Chunk);
  for (int32_t i = 0; i < Chunk; ++i)
    src[i] = static_cast<uint8_t>(i * 31);
  double copy = MemcpyLoop(src, dst);
  std::printf("%-34s %10.0f MB/s\n", "memcpy loop, 64 KiB", copy);
  struct {
    const char *name;
    TScPipeOptions options;
  } runs[] = {
      {"pipe, defaults (4 KiB segments)", TScPipeOptions{}},
      {"pipe, 4 KiB segments, 4 MiB pause", TScPipeOptions{4096, 4 << 20, 1 << 20}},
      {"pipe, 64 KiB segments", TScPipeOptions{65536, -1, -1}},
  };
  for (auto &run : runs) {
    double pipe = PipeRun(src, dst, run.options);
    std::printf("%-34s %10.0f MB/s  ratio %.2fx\n", run.name, pipe, pipe / copy);
  }
  return 0;
}
