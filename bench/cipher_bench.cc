// The four buffer routines against OpenSSL's Blowfish (the same round
// structure and table sizes) on one 65024-byte work buffer, and CBC
// encryption of several chains at once against the one chain, with the
// ratios printed at the end. Run it from a Release build; for stable
// figures use --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "cipher/buffer_modes.h"
#include "cipher/buffer_rounds.h"
#include "cipher/chain_lanes.h"
#include "cipher/cipher.h"
#include "cipher/cipher_workers.h"
#include "platform/random_source.h"

namespace {

uint8_t Buffer[BufferSize];
BF_KEY ReferenceKey;
const uint8_t KeyText[] = "Benchmark-Passwort 2024";
KeyHandle Key;
// Stands for FastestRoundCode() in a template argument.
constexpr RoundCode Fastest = static_cast<RoundCode>(-1);

void Prepare() {
  for (std::size_t i = 0; i < BufferSize; ++i) Buffer[i] = static_cast<uint8_t>(i * 131 + 7);
  Key = KeySetup(KeyText);
  BF_set_key(&ReferenceKey, sizeof KeyText - 1, KeyText);
}

void Finish(benchmark::State& state) {
  benchmark::DoNotOptimize(Buffer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BufferSize);
}

// One routine on the work buffer, on one thread, with the round code given
// (skipped where the processor cannot run it).
template <BufferMode Mode, RoundCode Code>
void Ours(benchmark::State& state) {
  const RoundCode code = Code == Fastest ? FastestRoundCode() : Code;
  if (!RoundCodeRuns(code)) {
    state.SkipWithError("the processor lacks the extensions");
    return;
  }
  uint32_t right = 1, left = 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunBuffer(Mode, code, *Key, Buffer, BufferSize, right, left));
  }
  Finish(state);
}

// The routines with the fastest round code, with the BMI1 assembly round
// and with the portable one: each code's gain.
constexpr RoundCode Fast = Fastest;
constexpr RoundCode Bmi = RoundCode::Bmi;
constexpr RoundCode Portable = RoundCode::Portable;
void OursCbcEncrypt(benchmark::State& state) {
  Ours<BufferMode::CbcEncrypt, Fast>(state);
}
void OursCbcEncryptBmi(benchmark::State& state) {
  Ours<BufferMode::CbcEncrypt, Bmi>(state);
}
void OursCbcEncryptPortable(benchmark::State& state) {
  Ours<BufferMode::CbcEncrypt, Portable>(state);
}
void OursCbcDecrypt(benchmark::State& state) {
  Ours<BufferMode::CbcDecrypt, Fast>(state);
}
void OursCbcDecryptBmi(benchmark::State& state) {
  Ours<BufferMode::CbcDecrypt, Bmi>(state);
}
void OursCbcDecryptPortable(benchmark::State& state) {
  Ours<BufferMode::CbcDecrypt, Portable>(state);
}
// CBC decryption with the keyed mix of every block beside it, as every
// decryption of a file takes it (the blind-checksum test).
void OursCbcDecryptMixed(benchmark::State& state) {
  const HashKey mixKey{0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL};
  uint32_t right = 1, left = 2;
  uint64_t mixes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunBuffer(BufferMode::CbcDecrypt, FastestRoundCode(), *Key, Buffer,
                                       BufferSize, right, left, &mixKey, &mixes));
  }
  benchmark::DoNotOptimize(mixes);
  Finish(state);
}
void OursEcbEncrypt(benchmark::State& state) {
  Ours<BufferMode::EcbEncrypt, Fast>(state);
}
void OursEcbEncryptBmi(benchmark::State& state) {
  Ours<BufferMode::EcbEncrypt, Bmi>(state);
}
void OursEcbEncryptPortable(benchmark::State& state) {
  Ours<BufferMode::EcbEncrypt, Portable>(state);
}
void OursEcbDecrypt(benchmark::State& state) {
  Ours<BufferMode::EcbDecrypt, Fast>(state);
}
void OursEcbDecryptBmi(benchmark::State& state) {
  Ours<BufferMode::EcbDecrypt, Bmi>(state);
}
void OursEcbDecryptPortable(benchmark::State& state) {
  Ours<BufferMode::EcbDecrypt, Portable>(state);
}

// CBC encryption of K chains at once, each over a work buffer of its own
// (or its first 4 KiB, a small file's body), on one thread: the bytes in
// all, and per chain ("chain" counter), against the one chain of
// OursCbcEncrypt… (of one lane, for the small bodies). The arguments are
// K, the lanes and the most interleaved at a time (the width), and the
// bytes of each.
constexpr int BenchLanes = 32;
constexpr uint32_t SmallBody = 4096;
uint8_t LaneBuffers[BenchLanes][BufferSize];

template <RoundCode Code>
void Lanes(benchmark::State& state) {
  const RoundCode code = Code == Fastest ? FastestRoundCode() : Code;
  const int count = static_cast<int>(state.range(0));
  const auto length = static_cast<uint32_t>(state.range(1));
  if (!RoundCodeRuns(code) || count > MostChainLanes(code)) {
    state.SkipWithError("the processor lacks the extensions, or the code the lanes");
    return;
  }
  ChainLane lanes[BenchLanes];
  for (int k = 0; k < count; ++k)
    lanes[k] = {LaneBuffers[k], length, 1, static_cast<uint32_t>(k), 0};
  for (auto _ : state) {
    RunChainLanes(code, count, *Key, std::span(lanes, count));
    benchmark::DoNotOptimize(lanes);
  }
  const auto perChain = static_cast<double>(state.iterations()) * length;
  state.SetBytesProcessed(static_cast<int64_t>(perChain * count));
  state.counters["chain"] = benchmark::Counter(perChain, benchmark::Counter::kIsRate);
}

void ChainLanes(benchmark::State& state) {
  Lanes<Fast>(state);
}
void ChainLanesBmi(benchmark::State& state) {
  Lanes<Bmi>(state);
}
void ChainLanesPortable(benchmark::State& state) {
  Lanes<Portable>(state);
}

// A cycle of all ten work buffers through the worker pool, with the
// workers the program would start here: the engine's throughput with the
// file I/O left out, per buffer.
uint8_t Cycle[CycleBuffers][BufferSize];
CipherWorkers* Pool;

template <BufferMode Mode>
void PoolCycle(benchmark::State& state) {
  uint32_t right = 1, left = 2;
  for (auto _ : state) {
    Pool->Begin(Mode, *Key, right, left);
    for (auto& buffer : Cycle) (void)Pool->Submit(buffer, BufferSize);
    const PassEnd end = Pool->Finish();
    right = end.ChainRight;
    left = end.ChainLeft;
    benchmark::DoNotOptimize(end.Checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BufferSize * CycleBuffers);
  state.counters["workers"] = Pool->Threads();
}

void PoolCbcEncrypt(benchmark::State& state) {
  PoolCycle<BufferMode::CbcEncrypt>(state);
}
void PoolCbcDecrypt(benchmark::State& state) {
  PoolCycle<BufferMode::CbcDecrypt>(state);
}
void PoolEcbEncrypt(benchmark::State& state) {
  PoolCycle<BufferMode::EcbEncrypt>(state);
}
void PoolEcbDecrypt(benchmark::State& state) {
  PoolCycle<BufferMode::EcbDecrypt>(state);
}

void OpenSslEcb(benchmark::State& state, int direction) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < BufferSize; i += 8) {
      BF_ecb_encrypt(Buffer + i, Buffer + i, &ReferenceKey, direction);
    }
  }
  Finish(state);
}

void OpenSslCbc(benchmark::State& state, int direction) {
  unsigned char iv[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  for (auto _ : state) {
    BF_cbc_encrypt(Buffer, Buffer, BufferSize, &ReferenceKey, iv, direction);
  }
  Finish(state);
}

// A wiping pass fills the buffer with random words or with zeros; the
// two side by side show what the random data costs before any write.
void WipeFillRandom(benchmark::State& state) {
  for (auto _ : state) FillRandomWords(Buffer, BufferSize / 2);
  Finish(state);
}
void WipeFillZeros(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(Buffer, 0, BufferSize);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void OpenSslEcbEncrypt(benchmark::State& state) {
  OpenSslEcb(state, BF_ENCRYPT);
}
void OpenSslEcbDecrypt(benchmark::State& state) {
  OpenSslEcb(state, BF_DECRYPT);
}
void OpenSslCbcEncrypt(benchmark::State& state) {
  OpenSslCbc(state, BF_ENCRYPT);
}
void OpenSslCbcDecrypt(benchmark::State& state) {
  OpenSslCbc(state, BF_DECRYPT);
}

BENCHMARK(OursCbcEncrypt);
BENCHMARK(OursCbcEncryptBmi);
BENCHMARK(OursCbcEncryptPortable);
BENCHMARK(OpenSslCbcEncrypt);
BENCHMARK(OursCbcDecrypt);
BENCHMARK(OursCbcDecryptBmi);
BENCHMARK(OursCbcDecryptPortable);
BENCHMARK(OursCbcDecryptMixed);
BENCHMARK(OpenSslCbcDecrypt);
BENCHMARK(OursEcbEncrypt);
BENCHMARK(OursEcbEncryptBmi);
BENCHMARK(OursEcbEncryptPortable);
BENCHMARK(OpenSslEcbEncrypt);
BENCHMARK(OursEcbDecrypt);
BENCHMARK(OursEcbDecryptBmi);
BENCHMARK(OursEcbDecryptPortable);
BENCHMARK(OpenSslEcbDecrypt);
BENCHMARK(ChainLanes)
    ->ArgsProduct({{1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 32}, {BufferSize}})
    ->ArgsProduct({{1, 4, 16, 32}, {SmallBody}});
BENCHMARK(ChainLanesBmi)->ArgsProduct({{1, 2, 3, 4}, {BufferSize}});
BENCHMARK(ChainLanesPortable)->ArgsProduct({{1, 2, 3, 4}, {BufferSize}});
BENCHMARK(PoolCbcEncrypt);
BENCHMARK(PoolCbcDecrypt);
BENCHMARK(PoolEcbEncrypt);
BENCHMARK(PoolEcbDecrypt);
BENCHMARK(WipeFillRandom);
BENCHMARK(WipeFillZeros);

// Passes everything on to the console and keeps each benchmark's times:
// the median aggregate when repetitions are asked for, else every run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
      } else {
        times_[name].push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median of the runs of one benchmark; 0 when it did not run.
  double Time(const std::string& name) {
    if (medians_.count(name)) return medians_[name];
    std::vector<double>& t = times_[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> times_;
};

void PrintRatio(RatioReporter& reporter, const char* mode, const char* target) {
  const double ours = reporter.Time(std::string("Ours") + mode);
  const double theirs = reporter.Time(std::string("OpenSsl") + mode);
  if (ours <= 0 || theirs <= 0) return;
  std::printf("%-12s %6.2fx OpenSSL Blowfish (target %s)", mode, theirs / ours, target);
  const std::string name = std::string("Ours") + mode;
  // The fastest rounds against the BMI1 assembly, and that against the
  // portable ones.
  const double bmi = reporter.Time(name + "Bmi");
  const double portable = reporter.Time(name + "Portable");
  if (bmi > 0) std::printf(", gain over BMI1 %.2fx", bmi / ours);
  if (portable > 0 && bmi > 0) std::printf(", BMI1 over portable %.2fx", portable / bmi);
  const double pool = reporter.Time(std::string("Pool") + mode) / CycleBuffers;
  if (pool > 0) std::printf(", pool %.2fx", theirs / pool);
  std::printf("\n");
}

// K chains at once against K buffers of the one chain, in all and per
// chain, with the round code of the names' suffix.
void PrintLanes(RatioReporter& reporter, const std::string& suffix, const char* code) {
  const std::string name = "ChainLanes" + suffix + "/";
  for (std::size_t length : {BufferSize, std::size_t{SmallBody}}) {
    const std::string bytes = '/' + std::to_string(length);
    const double one = length == BufferSize ? reporter.Time("OursCbcEncrypt" + suffix)
                                            : reporter.Time(name + "1" + bytes);
    for (int k = 1; k <= BenchLanes && one > 0; ++k) {
      const double lanes = reporter.Time(name + std::to_string(k) + bytes);
      if (lanes <= 0) continue;
      std::printf(
          "CBC encryption, %2d lanes of %5zu bytes (%s): %5.2fx one chain in all, %4.2fx "
          "per chain\n",
          k, length, code, one * k / lanes, one / lanes);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Prepare();
  CipherWorkers pool(CipherThreadsFor(CycleBuffers));
  Pool = &pool;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSpeed of the buffer routines, median times:\n");
  std::printf("(pool: %d workers for %d buffers)\n", pool.Threads(), CycleBuffers);
  PrintRatio(reporter, "CbcEncrypt", "1.15x");
  PrintRatio(reporter, "CbcDecrypt", "3x");
  PrintRatio(reporter, "EcbEncrypt", "3x");
  PrintRatio(reporter, "EcbDecrypt", "3x");
  PrintLanes(reporter, "", "fastest code");
  PrintLanes(reporter, "Bmi", "BMI1");
  PrintLanes(reporter, "Portable", "portable");
  benchmark::Shutdown();
  Key.reset();
  return 0;
}
