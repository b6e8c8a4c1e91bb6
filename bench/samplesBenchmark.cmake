# Sample decoding: IT decompression throughput, the WAV image builder beside
# memcpy, and decoding a module's compressed samples beside libxmp loading it.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBXMP QUIET IMPORTED_TARGET libxmp)
endif()
if(TARGET tarnwick_test_support)
  tarnwick_add_benchmark(NAME samplesBenchmark SOURCES ${CMAKE_CURRENT_LIST_DIR}/samplesBenchmark.cpp LIBS tarnwick_test_support)
  if(TARGET samplesBenchmark AND LIBXMP_FOUND)
    target_link_libraries(samplesBenchmark PRIVATE PkgConfig::LIBXMP)
    target_compile_definitions(samplesBenchmark PRIVATE TARNWICK_HAVE_LIBXMP=1)
  endif()
endif()
