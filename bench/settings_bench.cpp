// The settings program opening a list of N entries into its dialog and saving it, as its owner
// runs it: a whole program run through the device command, from start to exit. The run with an
// empty list shows what starting, the dialog and saving cost without the list. A list comes in
// the order that a save writes it (the list's string order), or shuffled, as a list written by
// hand or by a script may come; `cat` of the same list file is the floor beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "notices.h"
#include "process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDevice = TAMRISK_DEVICE_COMMAND;

enum Order : int64_t { kSaved, kShuffled };

// N entries from 100000 on, in the order asked for.
std::string ListOf(int64_t count, int64_t order) {
  std::vector<std::string> entries;
  for (int64_t i = 0; i < count; ++i) entries.push_back(std::to_string(100000 + i));
  if (order == kSaved) {
    std::sort(entries.begin(), entries.end());
  } else {
    std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  }
  std::string text;
  for (const auto& entry : entries) text += entry + '\n';
  return text;
}

class ImageWithList {
 public:
  ImageWithList(benchmark::State& state, int64_t count, int64_t order) : list_(ListOf(count, order)) {
    if (support::RunProcess(kDevice, {"init", Image().string()}).status != 0) {
      state.SkipWithError("cannot lay out a device image");
    }
  }

  fs::path Image() const { return scratch_.Path() / "image"; }
  fs::path ListFile() const { return Image() / "Program Files/Tamrisk/cells.cfg"; }
  void WriteList() const { std::ofstream(ListFile(), std::ios::binary) << list_; }

 private:
  bench::ScratchFolder scratch_;
  std::string list_;
};

void BM_SettingsLoadAndSave(benchmark::State& state) {
  const ImageWithList image(state, state.range(0), state.range(1));
  for (auto _ : state) {
    // Written afresh, outside the time, since a save leaves a shuffled list sorted.
    state.PauseTiming();
    image.WriteList();
    state.ResumeTiming();
    const auto run =
        support::RunProcess(kDevice, {"--device", image.Image().string(), "run", "Settings"}, "menu 104\nanswer ok\n");
    if (run.status != 0) {
      state.SkipWithError("the settings program failed");
      break;
    }
    // A failed save exits 0 too, and leaves the list as it was.
    if (run.out.find(support::kSavedNotice) == std::string::npos) {
      state.SkipWithError("the list was not saved");
      break;
    }
  }
}

void BM_CatList(benchmark::State& state) {
  const ImageWithList image(state, state.range(0), state.range(1));
  image.WriteList();
  for (auto _ : state) {
    if (support::RunProcess("/bin/cat", {image.ListFile().string()}).status != 0) {
      state.SkipWithError("cat failed");
      break;
    }
  }
}

BENCHMARK(BM_SettingsLoadAndSave)
    ->Args({0, kSaved})
    ->Args({10000, kSaved})
    ->Args({250000, kSaved})
    ->Args({1000000, kSaved})
    ->Args({1000000, kShuffled})
    ->ArgNames({"entries", "shuffled"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CatList)
    ->Args({1000000, kSaved})
    ->ArgNames({"entries", "shuffled"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
