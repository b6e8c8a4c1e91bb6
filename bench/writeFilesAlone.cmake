# The floor of the ripper's parallel grab: the same modules read and files of
# the same names and sizes written with the tool's read and write routines
# on as many threads, as a whole process (bench/parallelGrabBench.sh).
if(TARNWICK_BUILD_BENCHMARKS AND NOT WIN32)
  find_package(Threads REQUIRED)
  add_executable(writeFilesAlone ${CMAKE_CURRENT_LIST_DIR}/writeFilesAlone.cpp ${PROJECT_SOURCE_DIR}/cli/toolFiles.cpp)
  target_link_libraries(writeFilesAlone PRIVATE tarnwick_warnings tarnwick_core Threads::Threads)
  target_include_directories(writeFilesAlone PRIVATE ${PROJECT_SOURCE_DIR})
endif()
