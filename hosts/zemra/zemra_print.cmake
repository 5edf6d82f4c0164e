# zemra print: the PostScript driver host's render side.
target_link_libraries(zemra PRIVATE psdriver_render)
zemra_test(zemra_print_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_cli_test.cpp
  DEPENDS zemra ZEMRAA_G ZEMRAA_U zemra_data)
