trv_add_test(controller_service_tests
  LABELS process threads
  SOURCES controller_service_test.cpp
  LIBS trv_controllers trv_machine_process trv_test_support)
