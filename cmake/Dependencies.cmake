# Packages from the machine: CLI11 for the device command, cairo for its pictures, GoogleTest for the tests, Google
# Benchmark for the benchmarks. scripts/bootstrap installs whichever a fresh machine lacks.
find_package(CLI11 REQUIRED CONFIG)
if(TAMRISK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAMRISK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(Threads REQUIRED)

# cairo draws the replayed day into PNG and SVG files; its headers need nothing else. Its text
# comes through fontconfig, whose caches the drawing releases.
find_path(CAIRO_INCLUDE_DIR cairo.h PATH_SUFFIXES cairo REQUIRED)
find_library(CAIRO_LIBRARY cairo REQUIRED)
add_library(Cairo::Cairo UNKNOWN IMPORTED)
set_target_properties(Cairo::Cairo PROPERTIES IMPORTED_LOCATION ${CAIRO_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES
                                                                               ${CAIRO_INCLUDE_DIR})
find_package(Fontconfig REQUIRED)
