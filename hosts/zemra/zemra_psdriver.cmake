# zemra printer add gives a PostScript printer the PostScript driver host's
# user interface and the package's UI plug-in; zemra printer settings works
# through them.
add_dependencies(zemra PSHOSTUI ZEMRAA_C)
# zemra printer settings reads the settings model's key table.
target_link_libraries(zemra PRIVATE zemra_common)
zemra_test(zemra_printer_settings_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/printer_settings_cli_test.cpp
  DEPENDS zemra PSHOSTUI ZEMRAA_C ZEMRAA_U zemra_data)
target_compile_definitions(zemra_printer_settings_test PRIVATE ZEMRA_PYTHON="${ZEMRA_SYSTEM_PYTHON}")
