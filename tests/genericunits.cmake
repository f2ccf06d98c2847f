# The program's units and the generic units of its platform layer reach the
# display systems only through the interface of windowing/displaysystem.h:
# none includes a header of x11/ or wayland/ or of the libraries behind
# them, makes an xcb or libwayland call, asks Qt's platform by its name or
# names a desktop. windowsystem.cpp, which chooses the display system once,
# may include the backends' display systems and probes, and ask the name.
#
#   cmake -DSOURCES=src -P genericunits.cmake
#
# Fails naming each file and line that reaches past the interface.

file(GLOB_RECURSE units RELATIVE "${SOURCES}" "${SOURCES}/*.h" "${SOURCES}/*.cpp")
set(faults 0)
foreach(unit IN LISTS units)
    if(unit MATCHES "^platform/(x11|wayland)/")
        continue()
    endif()
    set(chooser FALSE)
    if(unit STREQUAL "platform/windowing/windowsystem.cpp")
        set(chooser TRUE)
    endif()
    file(READ "${SOURCES}/${unit}" text)
    # A line's semicolons and brackets would split or join CMake's lists.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        # What a comment says is no reach.
        string(REGEX REPLACE "//.*$" "" code "${line}")
        set(why "")
        if(code MATCHES "#[ \t]*include[ \t]*[\"<](platform/)?((x11|wayland)/([a-z0-9]+)\\.h)")
            set(header "${CMAKE_MATCH_2}")
            if(NOT (chooser AND header MATCHES "(displaysystem|probe)\\.h$"))
                set(why "includes the backend header ${header}")
            endif()
        elseif(code MATCHES "#[ \t]*include[ \t]*<((xcb/|X11/|wayland-)[^>]*)>")
            set(why "includes <${CMAKE_MATCH_1}>")
        endif()
        if(why STREQUAL "" AND code MATCHES "(^|[^A-Za-z0-9_])((xcb|wl)_[A-Za-z0-9_]+)")
            set(why "uses ${CMAKE_MATCH_2}")
        endif()
        if(why STREQUAL "" AND NOT chooser AND code MATCHES "\"[^\"]*(xcb|wayland)[^\"]*\"")
            set(why "asks for the platform ${CMAKE_MATCH_1} by name")
        endif()
        if(why STREQUAL "" AND code MATCHES "\"[^\"]*([Ww]eston|[Mm]utter|[Kk][Ww]in|KWIN|[Oo]penbox|GNOME|KDE)[^\"]*\"")
            set(why "names the desktop ${CMAKE_MATCH_1}")
        endif()
        if(NOT why STREQUAL "")
            message("src/${unit}:${number}: ${why}, past the display system's interface")
            math(EXPR faults "${faults} + 1")
        endif()
    endforeach()
endforeach()
list(LENGTH units count)
if(count EQUAL 0)
    message(FATAL_ERROR "no units found in ${SOURCES}")
endif()
if(faults GREATER 0)
    message(FATAL_ERROR "${faults} places reach past the display system's interface")
endif()
