// The switcher's match of the serving cell against the owner's list, over lists of growing
// length. The cell is not listed, so every entry is read and compared, as in the worst pass.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "cellquery.h"
#include "device/device.h"
#include "scratch.h"
#include "switcher.h"

namespace {

namespace fs = std::filesystem;

class BenchImage {
 public:
  BenchImage() {
    device::Image::Create(Dir(), device::DeviceTime(0));
    device::Program::AttachTo(*device::Image::Open(Dir()), u"\\Program Files\\Tamrisk\\Tamrisk.exe");
  }

  void WriteList(int64_t entries) const {
    std::ofstream list(Dir() / "Program Files/Tamrisk/cells.cfg", std::ios::trunc);
    for (int64_t i = 0; i < entries; ++i) list << 10000 + i << '\n';
  }

 private:
  fs::path Dir() const { return scratch_.Path() / "image"; }

  bench::ScratchFolder scratch_;
};

void BM_MatchCellList(benchmark::State& state) {
  static BenchImage image;
  image.WriteList(state.range(0));
  g_lCellId = 7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsCellListed(u"\\Program Files\\Tamrisk\\cells.cfg"));
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MatchCellList)->Arg(10)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
