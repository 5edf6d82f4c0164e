# zemra sheet loads the user-interface library and the dialog-template
# library of the package; the pictures it writes are read back with libpng.
find_package(PNG REQUIRED)
zemra_test(zemra_sheet_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_cli_test.cpp LIBS PNG::PNG
  DEPENDS zemra ZEMRAA_U ZEMRAA_S ZEMRAA_R zemra_data)
