# The CUPS side of the USB transport, each case against a private scheduler of its own.
trv_add_test(cups_queue_tests
  LABELS process
  SOURCES cups_queue_test.cpp
  LIBS trv_transport trv_private_cupsd)

# The USB port's listing and raw jobs, through the same scheduler.
trv_add_test(usb_port_cups_tests
  LABELS process
  SOURCES usb_port_cups_test.cpp
  LIBS trv_transport trv_private_cupsd)
