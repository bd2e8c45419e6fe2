# Turns the web page into a header holding it as a raw string literal:
#   cmake -DIN=page.html -DOUT=web_page.h -P embed.cmake
file(READ "${IN}" page)
string(FIND "${page}" ")page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )page\"")
endif()
set(text "// Generated from ${IN}; edit that file.\n#pragma once\n")
string(APPEND text "inline constexpr char kWebPage[] = R\"page(${page})page\";\n")
file(WRITE "${OUT}" "${text}")
