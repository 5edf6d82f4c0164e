# The property-sheet tests take page templates by resource number from a small
# resource library compiled by rescomp. The test target is made after this
# file runs, hence the deferred calls.
set(prsht_testres_src ${CMAKE_CURRENT_BINARY_DIR}/prsht_testres.cpp)
set(prsht_testres_rc ${CMAKE_CURRENT_SOURCE_DIR}/src/prsht/testdata/pages.rc)
add_custom_command(OUTPUT ${prsht_testres_src}
  COMMAND rescomp ${prsht_testres_rc} -o ${prsht_testres_src}
  DEPENDS rescomp ${prsht_testres_rc}
  VERBATIM)
add_library(prsht_testres SHARED ${prsht_testres_src})
set_target_properties(prsht_testres PROPERTIES PREFIX "" SUFFIX ".DLL" OUTPUT_NAME PRSHTTEST
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib CXX_VISIBILITY_PRESET hidden)
cmake_language(DEFER CALL add_dependencies platform_prsht_test prsht_testres)
cmake_language(DEFER CALL zemra_paths platform_prsht_test PRSHT_TESTRES "${CMAKE_BINARY_DIR}/lib/PRSHTTEST.DLL")
