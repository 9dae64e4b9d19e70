// Measures the whole check on two files written into a temporary folder:
//
//   stress  1,000,000 packets of 100 bytes in one DATA chunk and one index
//           chunk of 1,000,000 records (about 115 MB): index verification
//           at full tilt, jumping between the index and the packets;
//   typical 700 MB, two streams, 200,000 packets 40 ms apart and 4,000
//           index records, one every 2 s: the check must read only what it
//           needs.
//
// Next to them, the floor and the ceiling for the stress file: a bare loop
// over a map of the file touching the same records and packet headers, and
// reading the whole file as `cat` does; and the input stream alone on the
// access patterns that matter: the packets in file order and in no order at
// all, and the whole file in large positional reads as a scan takes it.
// bench/ratios.sh times the whole programs against `cat`.
//
//   vornix_bench [benchmark options]   writes the files, runs every benchmark,
//                                      removes the files
//   vornix_bench --write FOLDER        only writes stress.rm and typical.rm
//   vornix_bench --write-huge FOLDER   only writes huge.rm: the stress file
//                                      twenty times over (20,000,000 packets
//                                      and records, about 2.3 GB), for memory
//   vornix_bench --check FILE [N]      checks FILE N times (default 1) and
//                                      prints the fastest time and peak heap,
//                                      for profilers run by hand
//
// Peak heap counts every operator new made during one check; the blocks the
// stream reads into are heap, pages of a mapped file are not. VORNIX_BENCH_DIR chooses the folder for the files.

#include "check/header/CheckRun.h"
#include "check/scan/PacketScan.h"
#include "check/header/RMFile.h"
#include "testing/RMWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <stdexcept>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Heap accounting: every operator new of the program is counted.

namespace {
std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

void* Allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = heapNow += malloc_usable_size(p);
    for (std::size_t peak = heapPeak.load(); now > peak && !heapPeak.compare_exchange_weak(peak, now);) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    heapNow -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t StressPackets = 1'000'000;

rmwriter::FileRecipe StressRecipe() {
    rmwriter::FileRecipe recipe;
    recipe.packetCount = StressPackets;
    recipe.packetPayload = 100 - 12;  // 100-byte packets, version 0 headers
    recipe.keyframeEvery = 1;         // every packet indexed
    return recipe;
}

rmwriter::FileRecipe TypicalRecipe() {
    rmwriter::FileRecipe recipe;
    recipe.streams = {rmwriter::StreamRecipe{}, rmwriter::StreamRecipe{}};
    recipe.streams[0].name = "Video";
    recipe.streams[0].mimeType = "video/x-test";
    recipe.packetCount = 200'000;
    recipe.packetPayload = 3500 - 12;  // 700 MB in all
    recipe.packetInterval = 40;
    recipe.keyframeEvery = 50;  // 4,000 index records, one every 2 s
    return recipe;
}

rmwriter::FileRecipe HugeRecipe() {
    rmwriter::FileRecipe recipe = StressRecipe();
    recipe.packetCount = 20 * StressPackets;
    return recipe;
}

std::uint64_t IndexRecords(const rmwriter::FileRecipe& recipe) {
    return (recipe.packetCount + recipe.keyframeEvery - 1) / recipe.keyframeEvery;
}

void Write(const rmwriter::FileRecipe& recipe, const fs::path& path) {
    if (fs::exists(path) && fs::file_size(path) == rmwriter::Plan(recipe).length) return;
    rmwriter::WriteFile(recipe, path.string());
}

struct Files {
    fs::path folder;
    bool owned = false;
    fs::path Stress() const { return folder / "stress.rm"; }
    fs::path Typical() const { return folder / "typical.rm"; }
};

Files files;

// One whole check; the verdict must be ok.
void CheckOnce(const std::string& path) {
    std::ostream diagnostics(nullptr);
    RMFile checker(path, diagnostics);
    const CheckOutcome outcome = RunCheck(checker);
    if (outcome.verdict != Verdict::Ok) {
        std::fprintf(stderr, "%s: %s %s\n", path.c_str(), VerdictName(outcome.verdict), outcome.message.c_str());
        std::exit(1);
    }
    benchmark::DoNotOptimize(checker.IndexHeaders().data());
}

// The check and the deep scan after it; the scan must find no error.
void DeepOnce(const std::string& path) {
    std::ostream diagnostics(nullptr);
    RMFile checker(path, diagnostics);
    RunCheck(checker);
    const PacketScan scan = ScanPackets(checker);
    if (scan.ErrorCount() != 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), scan.findings.front().text.c_str());
        std::exit(1);
    }
    benchmark::DoNotOptimize(scan.packets.size());
}

double MaxRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes, far below 2^53
}

void CheckBenchmark(benchmark::State& state, const fs::path& path, std::uint64_t records,
                    void (*run)(const std::string&) = CheckOnce) {
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heapNow.load();
        heapPeak = before;
        run(path.string());
        peak = std::max(peak, heapPeak.load() - before);
    }
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["heap_peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["maxrss_MB"] = MaxRssMB();
}

void BM_CheckStress(benchmark::State& state) { CheckBenchmark(state, files.Stress(), StressPackets); }
void BM_CheckTypical(benchmark::State& state) { CheckBenchmark(state, files.Typical(), IndexRecords(TypicalRecipe())); }
// per_record is per packet here: the deep scan walks them all.
void BM_DeepStress(benchmark::State& state) { CheckBenchmark(state, files.Stress(), StressPackets, DeepOnce); }
void BM_DeepTypical(benchmark::State& state) {
    CheckBenchmark(state, files.Typical(), TypicalRecipe().packetCount, DeepOnce);
}

// The check over a map made once, outside the timing: the difference to
// CheckStress is what mapping the file and faulting its pages in costs.
void BM_CheckStressPremapped(benchmark::State& state) {
    const std::uint64_t length = fs::file_size(files.Stress());
    const int fd = ::open(files.Stress().c_str(), O_RDONLY);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    for (auto _ : state) {
        std::ostream diagnostics(nullptr);
        RMFile checker(InputStream::OverMemory(map, length), diagnostics);
        if (RunCheck(checker).verdict != Verdict::Ok) state.SkipWithError("stress file does not check out");
    }
    ::munmap(map, length);
    state.counters["per_record"] =
        benchmark::Counter(StressPackets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: over a map of the stress file, read each index record's packet
// offset and the first bytes of the packet header it names.
void BM_TouchStressRecords(benchmark::State& state) {
    const rmwriter::Layout layout = rmwriter::Plan(StressRecipe());
    const int fd = ::open(files.Stress().c_str(), O_RDONLY);
    const auto* map = static_cast<const std::uint8_t*>(::mmap(nullptr, layout.length, PROT_READ, MAP_PRIVATE, fd, 0));
    ::close(fd);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        const std::uint8_t* record = map + layout.recordOffsets[0][0];
        for (std::uint32_t i = 0; i < StressPackets; ++i, record += 14) {
            const std::uint32_t offset = (std::uint32_t{record[6]} << 24) | (std::uint32_t{record[7]} << 16) |
                                         (std::uint32_t{record[8]} << 8) | record[9];
            if (offset + 12 <= layout.length) sum += map[offset] + map[offset + 1] + map[offset + 11];
            sum += record[0] + record[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    ::munmap(const_cast<std::uint8_t*>(map), layout.length);
    state.counters["per_record"] =
        benchmark::Counter(StressPackets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The ceiling: read the whole stress file through 128 KiB reads, as cat does.
void BM_ReadStressLikeCat(benchmark::State& state) {
    std::vector<char> buffer(128 << 10);
    for (auto _ : state) {
        const int fd = ::open(files.Stress().c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    state.counters["per_record"] =
        benchmark::Counter(StressPackets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The input stream alone: a 12-byte read at every packet of the stress file,
// in file order or shuffled. Shuffled is what a hostile index does; it must
// stay within a small factor of the ordered walk.
void StreamPackets(benchmark::State& state, bool shuffled) {
    std::vector<std::uint64_t> offsets = rmwriter::Plan(StressRecipe()).packetOffsets;
    if (shuffled) {
        std::uint64_t seed = 12345;
        for (std::size_t i = offsets.size(); i > 1; --i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            std::swap(offsets[i - 1], offsets[(seed >> 33) % i]);
        }
    }
    for (auto _ : state) {
        InputStream stream = InputStream::OpenFile(files.Stress().string());
        std::uint64_t sum = 0;
        std::uint8_t scratch[12];
        for (const std::uint64_t offset : offsets) {
            stream.SeekFromStart(static_cast<std::int64_t>(offset));
            sum += stream.Read(sizeof scratch, scratch)[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(offsets.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_StreamPacketsInOrder(benchmark::State& state) { StreamPackets(state, false); }
void BM_StreamPacketsShuffled(benchmark::State& state) { StreamPackets(state, true); }

// The whole stress file through ReadAt in 256 KiB pieces, as a scan reads it.
void BM_StreamReadAtWhole(benchmark::State& state) {
    std::vector<std::uint8_t> piece(256 << 10);
    for (auto _ : state) {
        InputStream stream = InputStream::OpenFile(files.Stress().string());
        std::uint64_t sum = 0;
        for (std::uint64_t at = 0; at < stream.Length(); at += piece.size())
            sum += piece[stream.ReadAt(at, piece.data(), piece.size()) / 2];
        benchmark::DoNotOptimize(sum);
    }
}

int CheckByHand(const char* path, int repeats) {
    double fastest = 1e30;
    std::size_t peak = 0;
    for (int i = 0; i < repeats; ++i) {
        const std::size_t before = heapNow.load();
        heapPeak = before;
        const auto start = std::chrono::steady_clock::now();
        CheckOnce(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = std::min(fastest, seconds);
        peak = std::max(peak, heapPeak.load() - before);
    }
    std::printf("%s: fastest of %d checks %.3f ms, peak heap %.2f MB, max RSS %.1f MB\n", path, repeats, fastest * 1e3,
                static_cast<double>(peak) / (1 << 20), MaxRssMB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 3 && std::strcmp(argv[1], "--check") == 0)
            return CheckByHand(argv[2], argc >= 4 ? std::atoi(argv[3]) : 1);
        if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
            fs::create_directories(argv[2]);
            Write(StressRecipe(), fs::path(argv[2]) / "stress.rm");
            Write(TypicalRecipe(), fs::path(argv[2]) / "typical.rm");
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--write-huge") == 0) {
            fs::create_directories(argv[2]);
            Write(HugeRecipe(), fs::path(argv[2]) / "huge.rm");
            return 0;
        }

        if (const char* folder = std::getenv("VORNIX_BENCH_DIR")) {
            files.folder = folder;
            fs::create_directories(files.folder);
        } else {
            std::string pattern = (fs::temp_directory_path() / "vornix-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
            files.folder = pattern;
            files.owned = true;
        }
        std::fprintf(stderr, "writing the files into %s\n", files.folder.c_str());
        Write(StressRecipe(), files.Stress());
        Write(TypicalRecipe(), files.Typical());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }

    benchmark::RegisterBenchmark("CheckStress", BM_CheckStress)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("CheckStressPremapped", BM_CheckStressPremapped)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("TouchStressRecords", BM_TouchStressRecords)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ReadStressLikeCat", BM_ReadStressLikeCat)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StreamPacketsInOrder", BM_StreamPacketsInOrder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StreamPacketsShuffled", BM_StreamPacketsShuffled)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StreamReadAtWhole", BM_StreamReadAtWhole)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("CheckTypical", BM_CheckTypical)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("DeepStress", BM_DeepStress)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("DeepTypical", BM_DeepTypical)->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (files.owned) fs::remove_all(files.folder);
    return 0;
}
