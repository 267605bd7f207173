# Makes the Windows packages (run by the package target with cmake -P): fills STAGE_DIR with the
# programs, the driver package and the README, sums them into SHA256SUMS, zips the folder into ZIP,
# builds the setup program SETUP from the same files and writes the sums of both into SUMS.
cmake_minimum_required(VERSION 3.25)
set(CMAKE_EXECUTE_PROCESS_COMMAND_ERROR_IS_FATAL ANY)

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")

file(REMOVE_RECURSE "${STAGE_DIR}")
file(COPY ${PROGRAMS} "${README}" DESTINATION "${STAGE_DIR}")
file(COPY "${INF}" DESTINATION "${STAGE_DIR}/driver")
# The driver names its data file by the PPD's PCFileName.
file(COPY_FILE "${PPD}" "${STAGE_DIR}/driver/TRV61KZ.PPD")

# Every file with its folder inside the package; the folders, deepest first, for the uninstaller.
file(GLOB_RECURSE package_files RELATIVE "${STAGE_DIR}" "${STAGE_DIR}/*")
list(SORT package_files)
set(package_folders "")
foreach(file IN LISTS package_files)
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND package_folders ${folder})
endforeach()
list(REMOVE_DUPLICATES package_folders)
list(SORT package_folders ORDER DESCENDING)

set(sums "")
foreach(file IN LISTS package_files)
  file(SHA256 "${STAGE_DIR}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${STAGE_DIR}/SHA256SUMS" "${sums}")
list(APPEND package_files SHA256SUMS)

# The NSIS header naming those files: PackageFiles and PackageFolders apply a macro to each.
set(file_list "${STAGE_DIR}.nsh")
set(header "!macro PackageFiles OPERATION\n")
foreach(file IN LISTS package_files)
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME)
  if(folder STREQUAL "")
    set(folder ".")
  endif()
  string(APPEND header "  !insertmacro \${OPERATION} \"${folder}\" \"${name}\"\n")
endforeach()
string(APPEND header "!macroend\n!macro PackageFolders OPERATION\n")
foreach(folder IN LISTS package_folders)
  string(APPEND header "  !insertmacro \${OPERATION} \"${folder}\"\n")
endforeach()
string(APPEND header "!macroend\n")
file(WRITE "${file_list}" "${header}")

get_filename_component(stage_parent "${STAGE_DIR}" DIRECTORY)
get_filename_component(stage_name "${STAGE_DIR}" NAME)
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${stage_name}"
  WORKING_DIRECTORY "${stage_parent}")

execute_process(COMMAND "${MAKENSIS}" -V2 -NOCD
  "-DVERSION=${VERSION}" "-DSTAGE_DIR=${STAGE_DIR}" "-DFILE_LIST=${file_list}" "-DOUTFILE=${SETUP}"
  "${NSIS_SCRIPT}")

set(sums "")
foreach(package "${ZIP}" "${SETUP}")
  file(SHA256 "${package}" hash)
  get_filename_component(name "${package}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${SUMS}" "${sums}")
