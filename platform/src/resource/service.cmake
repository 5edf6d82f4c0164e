# The version-information tests read a small library whose only resource is
# a version block with two translations (testdata/version.rc). The test
# target is made after this file runs, hence the deferred calls.
set(resource_vertest_src ${CMAKE_CURRENT_BINARY_DIR}/resource_vertest.cpp)
set(resource_vertest_rc ${CMAKE_CURRENT_SOURCE_DIR}/src/resource/testdata/version.rc)
add_custom_command(OUTPUT ${resource_vertest_src}
  COMMAND rescomp ${resource_vertest_rc} -o ${resource_vertest_src}
  DEPENDS rescomp ${resource_vertest_rc}
  VERBATIM)
add_library(resource_vertest SHARED ${resource_vertest_src})
set_target_properties(resource_vertest PROPERTIES PREFIX "" SUFFIX ".DLL" OUTPUT_NAME VERTEST
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib CXX_VISIBILITY_PRESET hidden)
cmake_language(DEFER CALL add_dependencies platform_resource_test resource_vertest)
cmake_language(DEFER CALL zemra_paths platform_resource_test VERTEST_DLL "${CMAKE_BINARY_DIR}/lib/VERTEST.DLL")
