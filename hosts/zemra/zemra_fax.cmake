# zemra fax and the fax printer of zemra printer add: the graphics engine host.
target_link_libraries(zemra PRIVATE gdiengine)
add_dependencies(zemra ZEMRAS_X ZEMRAS_C ZEMRAS_U)
zemra_test(zemra_fax_cli_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fax_cli_test.cpp DEPENDS zemra ZEMRAS_X ZEMRAS_C ZEMRAS_U zemra_data)
target_include_directories(zemra_fax_cli_test PRIVATE ${CMAKE_SOURCE_DIR}/hosts/gdiengine)
