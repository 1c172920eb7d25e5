# Writes a header that gives every COM interface of WebView2.h its GUID for mingw-w64's __uuidof:
#   cmake -DHEADER=<WebView2.h> -DOUTPUT=<webview2_uuids.h> -P webview2-uuids.cmake
# The GUIDs are read from the SDK header's own MIDL_INTERFACE("...") lines, never written by hand,
# so a newer SDK brings its interfaces along.
file(STRINGS "${HEADER}" lines REGEX "MIDL_INTERFACE\\(\"|^    [A-Za-z0-9_]+ : public ")
set(body "")
set(guid "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "MIDL_INTERFACE\\(\"([0-9a-fA-F-]+)\"\\)")
    set(guid "${CMAKE_MATCH_1}")
  elseif(guid AND line MATCHES "^    ([A-Za-z0-9_]+) : public ")
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "-" ";" parts "${guid}")
    list(GET parts 0 l)
    list(GET parts 1 w1)
    list(GET parts 2 w2)
    list(GET parts 3 b12)
    list(GET parts 4 b38)
    set(bytes "${b12}${b38}")
    set(byte_list "")
    foreach(i RANGE 0 14 2)
      string(SUBSTRING "${bytes}" ${i} 2 byte)
      list(APPEND byte_list "0x${byte}")
    endforeach()
    list(JOIN byte_list ", " byte_text)
    string(APPEND body "__CRT_UUID_DECL(${name}, 0x${l}, 0x${w1}, 0x${w2}, ${byte_text})\n")
    math(EXPR count "${count} + 1")
    set(guid "")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "webview2-uuids: no interface found in ${HEADER}")
endif()
file(WRITE "${OUTPUT}.tmp" "/* Generated from ${HEADER} by cmake/webview2-uuids.cmake: ${count} interfaces. */
#pragma once
#include <WebView2.h>
#ifdef __cplusplus
${body}#endif
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
