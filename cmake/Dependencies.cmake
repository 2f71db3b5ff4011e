# Packages from the machine: CLI11 for the device command, GoogleTest for the tests, Google
# Benchmark for the benchmarks. scripts/bootstrap installs whichever a fresh machine lacks.
find_package(CLI11 REQUIRED CONFIG)
if(TAMRISK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAMRISK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(Threads REQUIRED)
