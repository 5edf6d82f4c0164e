# A small COM library for the loader tests (not part of the package).
set(ZEMRA_COM_TESTLIB_DIR ${CMAKE_BINARY_DIR}/com_testlib)
add_library(CTESTLIB SHARED ${CMAKE_CURRENT_LIST_DIR}/testlib/ctestlib.cpp)
set_target_properties(CTESTLIB PROPERTIES
  PREFIX "" SUFFIX ".DLL" OUTPUT_NAME CTESTLIB
  LIBRARY_OUTPUT_DIRECTORY ${ZEMRA_COM_TESTLIB_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(CTESTLIB PRIVATE platform)
target_include_directories(CTESTLIB PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_options(CTESTLIB PRIVATE ${ZEMRA_NO_UNDEFINED})
zemra_warnings(CTESTLIB)
cmake_language(DEFER CALL add_dependencies platform_com_test CTESTLIB)
cmake_language(DEFER CALL zemra_paths platform_com_test ZEMRA_COM_TESTLIB "${ZEMRA_COM_TESTLIB_DIR}/CTESTLIB.DLL")
