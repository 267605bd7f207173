trv_add_test(controller_service_tests
  LABELS process threads
  SOURCES controller_service_test.cpp
  LIBS trv_controllers trv_machine_process trv_test_support)

# The service over the real USB port, its queue on a private scheduler and its device on the
# emulated usbfs.
trv_add_test(controller_service_usb_tests
  LABELS process threads umockdev
  SOURCES controller_service_usb_test.cpp
  LIBS trv_controllers trv_emulated_usb_machine trv_test_support)
