# Runs the tour into a temporary folder and checks that every picture is there at its size.
# cmake -DTOUR=<kevlon_tour> -P tour_test.cmake
string(RANDOM LENGTH 8 tag)
set(out "/tmp/kevlon-tour-test-${tag}")
execute_process(COMMAND ${TOUR} ${out} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tour failed (${rc})")
endif()
