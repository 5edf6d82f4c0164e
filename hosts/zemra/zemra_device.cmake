# zemra device loads the user-interface library of the package; its test
# talks to the device simulator and to snmpd on loopback.
zemra_test(zemra_device_cli_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_cli_test.cpp
  LIBS devsvc_sim zemra_snmp_agents zemra_common
  DEPENDS zemra ZEMRAA_U ZEMRAA_O ZEMRAA_D ZEMRAA_B ZEMRAA_C PSHOSTUI zemra_data zemra_cipher_keys)
zemra_paths(zemra_device_cli_test ZEMRA_SNMPD_DEVICE_CONF
  "${CMAKE_SOURCE_DIR}/driver/dproc/uni/devtalk/testdata/snmpd_device.conf.in")
