# The machine as a USB printer on a usbfs that umockdev emulates, for the tests of the libusb device.
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)

add_library(trv_emulated_usb_printer STATIC ${CMAKE_CURRENT_LIST_DIR}/emulated_usb_printer.cpp)
# The preload library puts the testbed in the place of /dev and /sys. The program never calls it,
# so the linker is told to keep it.
target_link_libraries(trv_emulated_usb_printer
  PUBLIC PkgConfig::UMOCKDEV
  INTERFACE "-Wl,--push-state,--no-as-needed" umockdev-preload "-Wl,--pop-state")
