# The HTML log's Write is checked by the compiler against its format: a text given for a
# number does not build, the right arguments do.
#   cmake -DCXX=<compiler> "-DINCLUDES=<dir;...>" -DOUT=<folder> -P html_log_format_check.cmake
set(flags -std=c++20 -fsyntax-only -Werror=format)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${OUT})
set(head "#include \"engine/HtmlLog.h\"\nvoid Entry() { g_HtmlLog.Write(")
file(WRITE ${OUT}/right.cpp "${head}\"<b>%s</b> %d %lu\", \"text\", 1, 2ul); }\n")
file(WRITE ${OUT}/wrong.cpp "${head}\"<b>%d</b>\", \"text\"); }\n")
execute_process(COMMAND ${CXX} ${flags} ${OUT}/right.cpp RESULT_VARIABLE right
                ERROR_VARIABLE rightErrors)
execute_process(COMMAND ${CXX} ${flags} ${OUT}/wrong.cpp RESULT_VARIABLE wrong
                ERROR_VARIABLE wrongErrors)
if(NOT right EQUAL 0)
  message(FATAL_ERROR "a Write with the right arguments did not build:\n${rightErrors}")
endif()
if(wrong EQUAL 0)
  message(FATAL_ERROR "a Write with a text for %d built: its format is not checked")
endif()
message(STATUS "Write is checked against its format")
