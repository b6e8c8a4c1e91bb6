# The WAV image builder: built images agree with their own header.
# The sources under test are built into the target so that libFuzzer sees their coverage.
tarnwick_add_fuzzer(NAME fuzzWavImage SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzWavImage.cpp
                    ${PROJECT_SOURCE_DIR}/samples/wavImage.cpp ${PROJECT_SOURCE_DIR}/samples/decodeSample.cpp ${PROJECT_SOURCE_DIR}/samples/itDecompress.cpp
                    LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/WavImage)
