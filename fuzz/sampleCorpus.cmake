# The generator of the sample fuzz targets' seed corpora (it needs the test
# compressor, so it exists in builds with tests): makeSampleCorpus fuzz/corpus
if(TARGET tarnwick_test_support)
  add_executable(makeSampleCorpus ${CMAKE_CURRENT_LIST_DIR}/makeSampleCorpus.cpp)
  target_link_libraries(makeSampleCorpus PRIVATE tarnwick_warnings tarnwick_test_support)
endif()
