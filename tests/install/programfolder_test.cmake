# cmake -DBUILD_DIR=... -P programfolder_test.cmake
# 1. An install into a folder inside the build tree is refused, naming the folder.
# 2. An install over a program folder in use keeps data/, backup/, MPCTamboro.ini and
#    an edited SampleReport.lrf byte for byte, and renews the programs.

# 1
set(inside "${BUILD_DIR}/install-test-folder")
file(REMOVE_RECURSE "${inside}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${inside}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${inside}")
if(rc EQUAL 0)
  message(FATAL_ERROR "FAILED: an install inside the build tree was not refused")
endif()
string(REPLACE "\n" " " err_line "${err}")
string(REGEX REPLACE " +" " " err_line "${err_line}")
string(FIND "${err_line}" "${inside} lies inside the build tree" at)
if(at EQUAL -1)
  message(FATAL_ERROR "FAILED: the refusal does not name the folder: ${err}")
endif()

# 2
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(folder "${tmp}/mpc-install-test-${tag}")
set(kept
  "data/Sample2.dbf|rows the user typed"
  "data/sub/notes.txt|a file of the user's"
  "backup/20260101_0900_data.zip|an old archive"
  "MPCTamboro.ini|[SAMPLES]\nORIG=/home/me/wav\nMPC=/home/me/mpc\n"
  "SampleReport.lrf|<report title=\"edited by the user\"/>\n")
foreach(entry IN LISTS kept)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  file(WRITE "${folder}/${name}" "${text}")
endforeach()
file(WRITE "${folder}/mpctamboro" "an old program")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${folder}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(failures "")
if(NOT rc EQUAL 0)
  string(APPEND failures "the install failed: ${err}\n")
endif()
foreach(entry IN LISTS kept)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  file(READ "${folder}/${name}" now)
  string(REPLACE "\\n" "\n" text "${text}")
  if(NOT now STREQUAL text)
    string(APPEND failures "${name} was changed: \"${now}\"\n")
  endif()
endforeach()
file(SIZE "${folder}/mpctamboro" size)
if(size LESS 1000)
  string(APPEND failures "the program was not renewed\n")
endif()
foreach(dir wave/images sox)
  if(NOT IS_DIRECTORY "${folder}/${dir}")
    string(APPEND failures "${dir}/ was not laid out\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${folder}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "FAILED:\n${failures}")
endif()
