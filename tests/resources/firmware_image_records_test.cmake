# Runs the build's firmware image check on small images: those it must reject fail with their reason,
# and one it must take is recorded with its size and SHA-256 digest.
# cmake -DSCRIPT=<resources/firmware_image_records.cmake> -DWORK_DIR=<dir> -P firmware_image_records_test.cmake

cmake_minimum_required(VERSION 3.25)

# Header of 50 bytes around the length field given, as the shipped images lay it out.
function(image_text length_field body trailer out)
  set(${out} "PUF170604 TRV-61KZ MAIN V310    00000000${length_field}B0${body}${trailer}" PARENT_SCOPE)
endfunction()

# Size 64: the length field must say 8.
image_text("00000008" "0123456789" "PUFE" good)
# Size 82: 26 in lower-case digits.
image_text("0000001a" "0123456789abcdefghijklmnopqr" "PUFE" lower_case)
image_text("00000009" "0123456789" "PUFE" length_off_by_one)
image_text("0000000G" "0123456789" "PUFE" length_not_hex)
image_text("00000008" "0123456789" "PUFF" no_trailer)
string(REPLACE "PUF170604" "PUX170604" no_header_mark "${good}")

# name; content; what the check must say after the image's name ("" when it must take the image)
set(cases
  good "${good}" ""
  lower_case "${lower_case}" ""
  length_off_by_one "${length_off_by_one}" "has the length field 00000009 (9) where its size of 64 bytes needs 8"
  length_not_hex "${length_not_hex}" "has no eight hexadecimal digits at offset 40 (its length field, which should say 8)"
  no_trailer "${no_trailer}" "does not end with \"PUFE\""
  no_header_mark "${no_header_mark}" "does not begin with \"PUF\""
  too_short "PUFPUFE" "has 7 bytes, fewer than its header and trailer take (54)"
  missing "" "is missing")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
while(cases)
  list(POP_FRONT cases name content expected)
  set(image "${WORK_DIR}/${name}.bin")
  set(output "${WORK_DIR}/${name}.inc")
  if(NOT name STREQUAL "missing")
    file(WRITE "${image}" "${content}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DIMAGES=130;${image}" "-DOUTPUT=${output}" -P "${SCRIPT}"
    RESULT_VARIABLE result ERROR_VARIABLE error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "${name}: rejected: ${error}\n")
      continue()
    endif()
    file(SIZE "${image}" size)
    file(SHA256 "${image}" digest)
    string(REGEX REPLACE "(..)" "0x\\1, " digest_bytes "${digest}")
    string(REGEX REPLACE ", $" "" digest_bytes "${digest_bytes}")
    file(READ "${output}" records)
    if(NOT records MATCHES "\nTRV_FIRMWARE_IMAGE_RECORD\\(130, ${size}, ${digest_bytes}\\)\n$")
      string(APPEND failures "${name}: recorded as: ${records}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${name}: taken, should fail with: ${expected}\n")
  else()
    string(FIND "${error}" "Firmware image KFW 130 (${image}) ${expected}; the program is not built with it" found)
    if(found EQUAL -1)
      string(APPEND failures "${name}: failed with: ${error}\n")
    endif()
  endif()
endwhile()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
