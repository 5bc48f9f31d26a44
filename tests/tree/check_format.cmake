# Checks that every C++ source follows the tree's .clang-format. Run with -DROOT=<checkout>
# -DCLANG_FORMAT=<program>.
set(files "")
foreach(dir src tests bench fuzz)
  file(GLOB_RECURSE found ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp)
  list(APPEND files ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} RESULT_VARIABLE rc ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Sources that differ from .clang-format (run clang-format -i on them):\n${out}")
endif()
message(STATUS "every source follows .clang-format")
