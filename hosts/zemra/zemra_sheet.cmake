# zemra sheet loads the user-interface library and the dialog-template
# library of the package.
zemra_test(zemra_sheet_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_cli_test.cpp
  DEPENDS zemra ZEMRAA_U ZEMRAA_S ZEMRAA_R zemra_data)
