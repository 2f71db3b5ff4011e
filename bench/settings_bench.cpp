// The settings program opening a list of N entries into its dialog and saving it, as its owner
// runs it: a whole program run through the device command, from start to exit. The run with an
// empty list shows what starting, the dialog and saving cost without the list.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "notices.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDevice = TAMRISK_DEVICE_COMMAND;

void BM_SettingsLoadAndSave(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("tamrisk-bench-" + std::to_string(std::random_device()()));
  const fs::path image = dir / "image";
  fs::create_directories(dir);
  if (support::RunProcess(kDevice, {"init", image.string()}).status != 0) {
    state.SkipWithError("cannot lay out a device image");
    return;
  }
  const fs::path list = image / "Program Files/Tamrisk/cells.cfg";
  {
    std::ofstream out(list);
    for (int64_t i = 0; i < state.range(0); ++i) out << 100000 + i << '\n';
  }
  for (auto _ : state) {
    const auto run =
        support::RunProcess(kDevice, {"--device", image.string(), "run", "Settings"}, "menu 104\nanswer ok\n");
    if (run.status != 0) {
      state.SkipWithError("the settings program failed");
      break;
    }
    // A failed save exits 0 too, and leaves the list as it was, which is already in saved order.
    if (run.out.find(support::kSavedNotice) == std::string::npos) {
      state.SkipWithError("the list was not saved");
      break;
    }
  }
  fs::remove_all(dir);
}

BENCHMARK(BM_SettingsLoadAndSave)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
