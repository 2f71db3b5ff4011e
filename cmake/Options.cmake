# Build options shared by the targets that ask for them: warnings, the system's language
# subset and the sanitizers. Nothing here is forced on a target that does not link it.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  # GCC 12 reports std::string's own copies as overlapping at -O2 and above (its bug 105329).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${TAMRISK_WERROR}>:-Werror>)
option(TAMRISK_WERROR "Treat warnings as errors" OFF)

# Modern C++ (the platform, the tools, the tests) names its conversions; the system's code
# keeps the platform's C idiom and its casts.
add_library(modern_warnings INTERFACE)
target_compile_options(modern_warnings INTERFACE -Wold-style-cast)
target_link_libraries(modern_warnings INTERFACE project_warnings)

# The code that would ship on the phone: the platform's subset of C++, without exceptions or
# run-time type information.
add_library(system_options INTERFACE)
target_compile_options(system_options INTERFACE -fno-exceptions -fno-rtti)
target_link_libraries(system_options INTERFACE project_warnings)

set(TAMRISK_SANITIZERS "" CACHE STRING "Sanitizers for every target: address;undefined, or thread")
if(TAMRISK_SANITIZERS)
  if("thread" IN_LIST TAMRISK_SANITIZERS AND "address" IN_LIST TAMRISK_SANITIZERS)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  list(JOIN TAMRISK_SANITIZERS "," sanitizer_list)
  add_compile_options(-fsanitize=${sanitizer_list} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${sanitizer_list})
endif()

# The fuzz harnesses learn from the coverage of every library they reach, so every target is
# instrumented for it; only the harnesses themselves link libFuzzer's driver (fuzz/). The other
# programs take the coverage hooks from their sanitizer's runtime, so one is required.
if(TAMRISK_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz harnesses need clang's libFuzzer: configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT TAMRISK_SANITIZERS)
    message(FATAL_ERROR "The fuzz harnesses run under sanitizers: set TAMRISK_SANITIZERS (the fuzz preset does)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A program of the device is linked whole: it loads no library at its start, not even the C
# library, and relocates nothing. Loading the shared C and C++ runtimes cost a pass more than all
# the rest of its work (measured with bench/starts_bench.cpp: a pass took 1.55 times `cat` of its
# list linked so, 1.15 times linked whole). The sanitizers bring their runtimes as shared
# libraries, and their builds link as usual.
add_library(whole_program INTERFACE)
if(NOT TAMRISK_SANITIZERS)
  target_link_options(whole_program INTERFACE -static)
endif()
