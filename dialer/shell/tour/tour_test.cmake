# Runs the tour into a temporary folder and checks that every picture is there, at the size
# of its window. cmake -DTOUR=<kevlon_tour> -P tour_test.cmake
set(expected
    "01_startup_pin 225 101" "02_pin_entered 225 101" "03_main_ready 220 314"
    "04_new_message_popup 210 208" "05_message_box_received 550 314"
    "06_message_box_card 550 314" "07_compose 220 314" "08_message_sent 550 314"
    "09_address_book 400 314" "10_settings_window 220 314" "11_settings_network 220 314"
    "12_settings_info 220 314" "13_settings_pin 220 314" "14_settings_options 220 428"
    "15_version 210 128" "16_data_session 220 314" "17_data_session_ended 220 314"
    "18_unplugged 220 314" "19_replugged 220 314")

string(RANDOM LENGTH 10 tag)
set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp "/tmp")
endif()
set(out "${tmp}/kevlon-tour-test-${tag}")
execute_process(COMMAND ${TOUR} ${out} RESULT_VARIABLE rc OUTPUT_VARIABLE lines)
message("${lines}")
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${out})
  message(FATAL_ERROR "the tour failed (exit ${rc})")
endif()

# Width and height of a PNG: the first two fields of its header chunk (bytes 16 to 23).
set(bad "")
foreach(entry IN LISTS expected)
  separate_arguments(f UNIX_COMMAND "${entry}")
  list(GET f 0 name)
  list(GET f 1 width)
  list(GET f 2 height)
  set(png "${out}/${name}.png")
  if(NOT EXISTS ${png})
    string(APPEND bad "  ${name}.png missing\n")
    continue()
  endif()
  file(READ ${png} head OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${head}" 0 8 w)
  string(SUBSTRING "${head}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT w EQUAL width OR NOT h EQUAL height)
    string(APPEND bad "  ${name}.png is ${w}x${h}, not ${width}x${height}\n")
  endif()
endforeach()
file(GLOB all "${out}/*.png")
list(LENGTH all count)
list(LENGTH expected want)
if(NOT count EQUAL want)
  string(APPEND bad "  ${count} pictures, not ${want}\n")
endif()
file(REMOVE_RECURSE ${out})
if(bad)
  message(FATAL_ERROR "the tour's pictures:\n${bad}")
endif()
