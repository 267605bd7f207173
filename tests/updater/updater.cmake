# The updater and its install sequence against a scripted controller service.
trv_add_test(firmware_updater_tests
  LABELS unit threads
  SOURCES scripted_service.cpp firmware_updater_test.cpp install_sequence_test.cpp install_session_test.cpp
          install_flow_test.cpp
          status_change_wait_test.cpp
  LIBS trv_updater)

# The same with a resource lookup of its own that lacks one image.
trv_add_test(firmware_updater_missing_image_tests
  LABELS unit
  SOURCES scripted_service.cpp missing_image_test.cpp
  LIBS trv_updater)

# The flow's sleep inhibitor against a mock logind on a D-Bus daemon of the test's own.
trv_add_test(install_flow_sleep_tests
  LABELS process
  SOURCES scripted_service.cpp install_flow_sleep_test.cpp
  LIBS trv_updater trv_private_system_bus)
