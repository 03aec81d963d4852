# The dialer program holds no simulated hardware: nothing that the simulator's libraries
# define is defined in it (the run command loads the simulated modem as a module).
#   cmake -DNM=<nm> -DPROGRAM=<Kevlon> -DSIM=<libsim.a> -DSIM_FACE=<libsim_usb_face.a> -P ...
function(strong_symbols file out)
  execute_process(COMMAND ${NM} --defined-only --extern-only ${file} OUTPUT_VARIABLE text
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  # "<address> <type> <name>": code, data and bss; weak and vague definitions are shared by
  # every user of a header and tell nothing.
  string(REGEX MATCHALL "[0-9a-f]+ [TDBR] [^\n]+" lines "${text}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [TDBR] " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

strong_symbols(${PROGRAM} program)
string(JOIN "\n" program_text "" ${program} "")
set(found "")
foreach(lib IN ITEMS ${SIM} ${SIM_FACE})
  strong_symbols(${lib} sim)
  foreach(name IN LISTS sim)
    string(FIND "${program_text}" "\n${name}\n" at)
    if(NOT at EQUAL -1)
      list(APPEND found "${name}")
    endif()
  endforeach()
endforeach()
list(LENGTH found n)
if(n GREATER 0)
  list(SUBLIST found 0 10 shown)
  string(JOIN "\n  " shown ${shown})
  message(FATAL_ERROR "${PROGRAM} defines ${n} symbols of the simulator, among them:\n  ${shown}")
endif()
message(STATUS "${PROGRAM} holds nothing of the simulator")
