# Every sample-file writer (WAVE, AIFF, ITS, 8SVX, FLAC) over arbitrary
# decoded samples, each file read back by its structure, FLAC by libFLAC.
tarnwick_add_fuzzer(NAME fuzzSampleFiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzSampleFiles.cpp
                    LIBS tarnwick_flac_file
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/SampleFiles)
