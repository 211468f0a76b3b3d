# Icons and ZARN's mark are drawn once, as SVG, and rendered to PNG at build
# time (Qt reads PNG without its SVG module).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# tessellan_render_svg(SVG PNG WIDTH HEIGHT [FILES THE SVG SHOWS...])
function(tessellan_render_svg svg png width height)
    get_filename_component(dir ${png} DIRECTORY)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND ${RSVG_CONVERT} -w ${width} -h ${height} -o ${png} ${svg}
                       DEPENDS ${svg} ${ARGN}
                       COMMENT "Rendering ${png}" VERBATIM)
endfunction()
