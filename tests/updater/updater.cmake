# The updater and its install sequence against a scripted controller service.
trv_add_test(firmware_updater_tests
  LABELS unit threads
  SOURCES scripted_service.cpp firmware_updater_test.cpp install_sequence_test.cpp install_session_test.cpp
          install_flow_test.cpp
  LIBS trv_updater)

# The same with a resource lookup of its own that lacks one image.
trv_add_test(firmware_updater_missing_image_tests
  LABELS unit
  SOURCES scripted_service.cpp missing_image_test.cpp
  LIBS trv_updater)
