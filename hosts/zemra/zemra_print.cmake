# zemra print: the PostScript driver host's render side.
target_link_libraries(zemra PRIVATE psdriver_render)
# Every case runs Ghostscript several times: the program takes two minutes
# alone, more on a loaded machine.
zemra_test(zemra_print_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_cli_test.cpp
  DEPENDS zemra ZEMRAA_G ZEMRAA_U ZEMRAA_S ZEMRAA_R zemra_data TIMEOUT 600)
# The driver DEVMODE's layout of the PostScript driver host.
target_link_libraries(zemra PRIVATE psdriver_common)
add_dependencies(zemra_print_test PSHOSTUI ZEMRAA_C)
# The independent PJL checker of the tests.
target_include_directories(zemra_print_test PRIVATE ${CMAKE_SOURCE_DIR}/driver/common)
