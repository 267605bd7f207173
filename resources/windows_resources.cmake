# The Windows program's resources for windres: the dialogs of the layout table, the icon and bitmaps,
# the version information and the manifest, compiled into one object. A program links the object
# library trv_windows_resources (resources in a static library's objects never reach the program).
# Included by resources/CMakeLists.txt on Windows, after image_lines and image_files are set.
enable_language(RC)

# The build's one Wine prefix: the dialog script's generator runs in it, and so do the tests. Run
# `scripts/wine-run --server BUILD_DIR` before ctest so that one wineserver serves the whole test run,
# and `--stop` after it.
set(wine_prefix_stamp "${CMAKE_BINARY_DIR}/wine-prefix/system.reg")
add_custom_command(OUTPUT "${wine_prefix_stamp}"
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/wine-run" --init "${CMAKE_BINARY_DIR}"
  COMMENT "Making the Wine prefix of the build"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS "${wine_prefix_stamp}")

# The layout table takes its texts from the string table, so the generator is built for Windows and
# runs through the cross-compiling emulator. Relinked when the table or the string table changes, it
# writes the script again.
add_executable(trv_dialog_script dialog_script_main.cpp)
target_link_libraries(trv_dialog_script PRIVATE trv_dialog_templates)
set(dialog_script "${CMAKE_CURRENT_BINARY_DIR}/dialogs.rc")
add_custom_command(OUTPUT "${dialog_script}"
  COMMAND trv_dialog_script "${dialog_script}"
  DEPENDS trv_dialog_script wine_prefix
  COMMENT "Writing the dialog templates' resource script"
  VERBATIM)

# The version resource carries the values of the configured version_info.txt: the root value
# ("3.1.0.0") as the binary versions, the translation, and the strings of its block.
function(trv_version_resource_values info_file)
  file(STRINGS "${info_file}" lines ENCODING UTF-8)
  set(values "")
  set(hex4 "[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES [[^[\\A-Za-z0-9 ().,=-]*$]])
      message(FATAL_ERROR "${info_file}: a version value the resource script cannot carry as it is: ${line}")
    endif()
    if(line MATCHES [[^\\=([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)$]])
      set(version_numbers "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
    elseif(line MATCHES "^\\\\VarFileInfo\\\\Translation=((${hex4})(${hex4}))$")
      set(version_block "${CMAKE_MATCH_1}")
      set(version_translation "0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}")
    elseif(line MATCHES [[^\\StringFileInfo\\([0-9a-fA-F]+)\\([A-Za-z]+)=(.*)$]] AND CMAKE_MATCH_1 STREQUAL version_block)
      string(APPEND values "            VALUE \"${CMAKE_MATCH_2}\", \"${CMAKE_MATCH_3}\"\n")
    else()
      message(FATAL_ERROR "${info_file}: a line the version resource has no place for: ${line}")
    endif()
  endforeach()
  foreach(part version_numbers version_block)
    if(NOT DEFINED ${part})
      message(FATAL_ERROR "${info_file} gives no ${part}")
    endif()
  endforeach()
  set(version_numbers "${version_numbers}" PARENT_SCOPE)
  set(version_block "${version_block}" PARENT_SCOPE)
  set(version_translation "${version_translation}" PARENT_SCOPE)
  set(version_values "${values}" PARENT_SCOPE)
endfunction()
trv_version_resource_values("${CMAKE_CURRENT_BINARY_DIR}/version_info.txt")

set(manifest "${CMAKE_CURRENT_SOURCE_DIR}/windows_program.manifest")
set(resource_script "${CMAKE_CURRENT_BINARY_DIR}/windows_resources.rc")
configure_file(windows_resources.rc.in "${resource_script}" @ONLY)
# windres's includes and files are invisible to dependency scanning.
set_source_files_properties("${resource_script}" PROPERTIES
  OBJECT_DEPENDS "${dialog_script};${manifest};${image_files}")
add_library(trv_windows_resources OBJECT "${resource_script}")
