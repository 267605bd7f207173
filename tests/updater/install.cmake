trv_add_test(install_tests
  LABELS end-to-end threads
  SOURCES install_test.cpp
  LIBS trv_firmware_engine trv_machine_process
  RESOURCE_LOCK ${TRV_SIMULATOR_EVENTS_LOCK})
