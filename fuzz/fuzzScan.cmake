# The sample scan (driver and the four format scanners) over arbitrary bytes.
tarnwick_add_fuzzer(NAME fuzzScan SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzScan.cpp
                    LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Scan
                    DICT ${CMAKE_CURRENT_LIST_DIR}/modules.dict)

# The generator of the scan target's seeds (it needs the fixture builders, so
# it exists in builds with tests): makeScanCorpus fuzz/corpus/Scan
if(TARGET tarnwick_test_support)
  add_executable(makeScanCorpus ${CMAKE_CURRENT_LIST_DIR}/makeScanCorpus.cpp)
  target_link_libraries(makeScanCorpus PRIVATE tarnwick_warnings tarnwick_test_support)
endif()
