# The studio's place on the desktop: its menu entry, its icon in the hicolor theme (scalable and
# 48, 128 and 256 pixels) and its AppStream description, installed under the prefix beside the
# program. The program carries the same icon in its own resources (desktop.qrc) for its windows.
set(desktop_dir ${CMAKE_CURRENT_SOURCE_DIR}/desktop)
install(FILES ${desktop_dir}/com.quenla.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/com.quenla.app.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/com.quenla.app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
    install(FILES ${desktop_dir}/com.quenla.app-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME com.quenla.app.png)
endforeach()
# Helpers live in libexec/quenla beside bin/, where the program looks for them.
install(DIRECTORY ${QUENLA_LIBEXEC_DIR}/ DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quenla
        USE_SOURCE_PERMISSIONS)
