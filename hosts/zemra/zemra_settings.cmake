# zemra settings loads the user-interface library of the package.
zemra_test(zemra_settings_cli_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/settings_cli_test.cpp
  DEPENDS zemra ZEMRAA_U ZEMRAS_U zemra_data zemra_cipher_keys)
