# libcups as the imported target Cups::Cups. Debian's libcups2-dev ships no pkg-config file, so the
# flags come from cups-config.
find_program(CUPS_CONFIG_EXECUTABLE cups-config REQUIRED)
execute_process(COMMAND ${CUPS_CONFIG_EXECUTABLE} --cflags
  OUTPUT_VARIABLE CUPS_CFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CUPS_CONFIG_EXECUTABLE} --libs
  OUTPUT_VARIABLE CUPS_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(CUPS_CFLAGS UNIX_COMMAND "${CUPS_CFLAGS}")
separate_arguments(CUPS_LIBS UNIX_COMMAND "${CUPS_LIBS}")
add_library(Cups::Cups INTERFACE IMPORTED)
target_compile_options(Cups::Cups INTERFACE ${CUPS_CFLAGS})
target_link_libraries(Cups::Cups INTERFACE ${CUPS_LIBS})
