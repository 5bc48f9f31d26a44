# Writes a program's manual page from its own --help and --version, so the page never needs to be
# kept in step with the program by hand. Run in script mode:
#   cmake -DPROGRAM=<program> -DTEMPLATE=<page.1.in> -DOUTPUT=<page.1> [-DGZIP=<gzip>] -P man_page_from_help.cmake
#
# The help text's form: a first line "Usage: NAME ARGS", then sections, each a line "Title:" followed
# by entries. An entry is a line indented by two spaces ("  name ARGS"), with its explanation on the
# lines indented further below it, or after two or more spaces on the same line ("  --help    show
# this text"). Any other line is a paragraph of its section. The template's @VERSION@, @SYNOPSIS@
# and @SECTIONS@ are replaced; a .gz beside OUTPUT is written as well when GZIP is given.
cmake_minimum_required(VERSION 3.25)

foreach(var PROGRAM TEMPLATE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page_from_help.cmake: ${var} is not set")
  endif()
endforeach()

function(run_program arg out_var)
  execute_process(COMMAND ${PROGRAM} ${arg} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${arg} failed (${rc}): ${err}")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff reads it: backslashes and minus signs escaped, no line taken for a request.
function(roff text out_var)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# An entry's name in bold, its arguments as they are: "check FILE" -> \fBcheck\fR FILE.
function(roff_term text out_var)
  if(text MATCHES "^([^ ]+)( .*)?$")
    roff("${CMAKE_MATCH_1}" name)
    roff("${CMAKE_MATCH_2}" rest)
    set(${out_var} "\\fB${name}\\fR${rest}" PARENT_SCOPE)
  else()
    roff("${text}" plain)
    set(${out_var} "${plain}" PARENT_SCOPE)
  endif()
endfunction()

run_program(--help help)
run_program(--version version_line)
string(STRIP "${version_line}" version_line)
string(REGEX REPLACE "^.* " "" version "${version_line}")

# Lines of the help text; a semicolon in the text would split a CMake list, so it is stood in for.
string(ASCII 1 stand_in)
string(REPLACE ";" "${stand_in}" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

set(synopsis "")
set(sections "")
set(in_paragraph FALSE)
foreach(line IN LISTS lines)
  string(REPLACE "${stand_in}" ";" line "${line}")
  if(line MATCHES "^Usage: ([^ ]+)(.*)$")
    roff("${CMAKE_MATCH_1}" name)
    roff("${CMAKE_MATCH_2}" args)
    set(synopsis "\\fB${name}\\fR${args}")
  elseif(line MATCHES "^([A-Z][^:]*):$")
    string(TOUPPER "${CMAKE_MATCH_1}" title)
    string(APPEND sections ".SH ${title}\n")
    set(in_paragraph FALSE)
  elseif(line MATCHES "^  ([^ ].*[^ ])   *([^ ].*)$")
    roff_term("${CMAKE_MATCH_1}" term)
    roff("${CMAKE_MATCH_2}" text)
    string(APPEND sections ".TP\n${term}\n${text}\n")
    set(in_paragraph FALSE)
  elseif(line MATCHES "^  ([^ ].*)$")
    roff_term("${CMAKE_MATCH_1}" term)
    string(APPEND sections ".TP\n${term}\n")
    set(in_paragraph FALSE)
  elseif(line MATCHES "^   +([^ ].*)$")
    roff("${CMAKE_MATCH_1}" text)
    string(APPEND sections "${text}\n")
  elseif(line MATCHES "^[^ ]")
    roff("${line}" text)
    if(NOT in_paragraph)
      string(APPEND sections ".PP\n")
      set(in_paragraph TRUE)
    endif()
    string(APPEND sections "${text}\n")
  else()
    set(in_paragraph FALSE)
  endif()
endforeach()
if(synopsis STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help has no \"Usage:\" line")
endif()

set(VERSION "${version}")
set(SYNOPSIS "${synopsis}")
string(STRIP "${sections}" SECTIONS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)

if(GZIP)
  # -n: no name or time stamp inside, so the same page always gives the same bytes.
  execute_process(COMMAND ${GZIP} -9n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${OUTPUT}")
  endif()
endif()
