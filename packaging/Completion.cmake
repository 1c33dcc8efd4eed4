# Writes the bash completion of quillbrook-cli from its --help: the template TEMPLATE with
# @QB_COMMANDS@, @QB_OPTIONS@ and @QB_VALUES@ filled in.
#
#   cmake -DCLI=path/to/quillbrook-cli -DTEMPLATE=file.in -DOUTPUT=file -P Completion.cmake
include(${CMAKE_CURRENT_LIST_DIR}/HelpText.cmake)

qb_cli_commands(${CLI} commands)
list(JOIN commands " " QB_COMMANDS)
set(QB_OPTIONS "")
set(QB_VALUES "")
foreach(command IN LISTS commands)
  qb_cli_options(${CLI} ${command} names kinds)
  list(JOIN names " " names)
  string(APPEND QB_OPTIONS "    [${command}]=\"${names}\"\n")
  foreach(entry IN LISTS kinds)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
    string(REPLACE "," " " kind "${CMAKE_MATCH_2}")
    string(APPEND QB_VALUES "    [${command}:${CMAKE_MATCH_1}]=\"${kind}\"\n")
  endforeach()
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
