# A build folder with two fuzz targets, their CMake helper targets and an ordinary
# target; the fuzz script's list must name exactly the two fuzz targets.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/build.ninja" "ninja_required_version = 1.5
rule touch
  command = touch $out
build cmake_object_order_depends_target_dbf_read_fuzzer: phony
build cmake_object_order_depends_target_mdx_fuzzer: phony
build dbf_read_fuzzer: touch cmake_object_order_depends_target_dbf_read_fuzzer
build mdx_fuzzer: touch cmake_object_order_depends_target_mdx_fuzzer
build mpc_dbf: touch
build all: phony dbf_read_fuzzer mdx_fuzzer mpc_dbf
")
execute_process(COMMAND bash "${SOURCE_DIR}/fuzz/targets.sh" "${WORK_DIR}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz/targets.sh failed (${rc}): ${err}")
endif()
if(NOT listed STREQUAL "dbf_read_fuzzer\nmdx_fuzzer\n")
  message(FATAL_ERROR "fuzz/targets.sh listed:\n${listed}expected dbf_read_fuzzer and mdx_fuzzer only")
endif()
