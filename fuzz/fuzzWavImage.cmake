# The WAV image builder: built images agree with their own header.
tarnwick_add_fuzzer(NAME fuzzWavImage SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzWavImage.cpp LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/WavImage)
