# SPDX-License-Identifier: MIT
# Writes the package's copyright file in Debian's machine-readable form from
# LICENSE, so that the licence text lives in one place.
#   cmake -DLICENSE=... -DOUTPUT=... -P DebianCopyright.cmake
file(READ ${LICENSE} content)
string(REPLACE "\n" ";" lines "${content}")
set(holder "")
set(text "")
set(in_text FALSE)
set(blank FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder ${CMAKE_MATCH_1})
    set(in_text TRUE)
  elseif(in_text)
    # The form indents the licence text by one space and writes a blank line
    # between paragraphs as " .".
    if(line STREQUAL "")
      set(blank TRUE)
    else()
      if(blank AND NOT text STREQUAL "")
        string(APPEND text " .\n")
      endif()
      set(blank FALSE)
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(holder STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "${LICENSE} has no line \"Copyright (c) YEAR HOLDER\" followed by the licence text")
endif()
file(WRITE ${OUTPUT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Velmora

Files: *
Copyright: ${holder}
License: MIT
${text}")
