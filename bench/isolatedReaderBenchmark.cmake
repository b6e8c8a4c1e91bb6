# The cost of reading a module through libxmp in a child process of its own,
# beside the same read in the process.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(BENCH_LIBXMP QUIET IMPORTED_TARGET libxmp)
endif()
if(BENCH_LIBXMP_FOUND)
  tarnwick_add_benchmark(NAME isolatedReaderBenchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/isolatedReaderBenchmark.cpp ${PROJECT_SOURCE_DIR}/cli/libxmpReader.cpp
            ${PROJECT_SOURCE_DIR}/cli/isolatedReader.cpp
    LIBS tarnwick_core tarnwick_fixtures PkgConfig::BENCH_LIBXMP Threads::Threads)
endif()
