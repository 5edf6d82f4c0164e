# Two small libraries for the module loader tests (not part of the package):
# KTESTLIB.DLL accepts its process attach, KTESTREF.DLL refuses it. They are
# built into their own folder, which the tests use as the driver directory.
set(ZEMRA_KERNEL_TESTLIB_DIR ${CMAKE_BINARY_DIR}/kernel_testlib)
foreach(lib KTESTLIB KTESTREF)
  add_library(${lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/testlib/ktestlib.cpp)
  set_target_properties(${lib} PROPERTIES
    PREFIX "" SUFFIX ".DLL" OUTPUT_NAME ${lib}
    LIBRARY_OUTPUT_DIRECTORY ${ZEMRA_KERNEL_TESTLIB_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${lib} PRIVATE platform)
  target_link_options(${lib} PRIVATE ${ZEMRA_NO_UNDEFINED})
  zemra_warnings(${lib})
endforeach()
target_compile_definitions(KTESTREF PRIVATE KTEST_REFUSE=1)
# The test target is made after the service files are read.
cmake_language(DEFER CALL add_dependencies platform_kernel_test KTESTLIB KTESTREF)
cmake_language(DEFER CALL zemra_paths platform_kernel_test ZEMRA_KERNEL_TESTLIB_DIR "${ZEMRA_KERNEL_TESTLIB_DIR}")
