# A private CUPS scheduler per test (scripts/private-cupsd), with queues set up by the real
# administration programs and the machine's own PPD.
find_program(TRV_LPADMIN lpadmin PATHS /usr/sbin REQUIRED)
find_program(TRV_CUPSREJECT cupsreject PATHS /usr/sbin REQUIRED)
find_program(TRV_CUPSDISABLE cupsdisable PATHS /usr/sbin REQUIRED)
add_library(trv_private_cupsd STATIC ${CMAKE_CURRENT_LIST_DIR}/private_cupsd.cpp)
target_link_libraries(trv_private_cupsd PUBLIC Cups::Cups PRIVATE trv_spawn_program)
target_compile_definitions(trv_private_cupsd PRIVATE
  TRV_PRIVATE_CUPSD_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/private-cupsd"
  TRV_MACHINE_PPD="${PROJECT_SOURCE_DIR}/packaging/kovalta-trv61kz.ppd"
  TRV_LPADMIN="${TRV_LPADMIN}"
  TRV_CUPSREJECT="${TRV_CUPSREJECT}"
  TRV_CUPSDISABLE="${TRV_CUPSDISABLE}")
