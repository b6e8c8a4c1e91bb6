# The floor of the ripper's parallel grab: the same files written alone with
# the tool's write routine and thread count (bench/parallelGrabBench.sh).
if(TARNWICK_BUILD_BENCHMARKS AND NOT WIN32)
  find_package(Threads REQUIRED)
  add_executable(writeFilesAlone ${CMAKE_CURRENT_LIST_DIR}/writeFilesAlone.cpp ${PROJECT_SOURCE_DIR}/cli/toolFiles.cpp)
  target_link_libraries(writeFilesAlone PRIVATE tarnwick_warnings tarnwick_core Threads::Threads)
  target_include_directories(writeFilesAlone PRIVATE ${PROJECT_SOURCE_DIR})
endif()
