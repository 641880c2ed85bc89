# Every library comes from Debian's packages; scripts/install-deps.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent Multimedia Svg SvgWidgets DBus Xml Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
qcoro_enable_coroutines()

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libavfilter)
pkg_check_modules(ESPEAK REQUIRED IMPORTED_TARGET espeak-ng)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
# Poppler's own text device, for reading many pages through one (libpoppler-private-dev).
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(OpenSSL REQUIRED)
find_package(QuaZip-Qt6 REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(Qt6Keychain REQUIRED)
find_package(nlohmann_json REQUIRED)
# The fast readers of the project file (libsimdjson-dev).
find_package(simdjson REQUIRED)

find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
find_library(CLD2_LIBRARY cld2 REQUIRED)
add_library(quenla_cld2 INTERFACE)
target_include_directories(quenla_cld2 INTERFACE ${CLD2_INCLUDE_DIR})
target_link_libraries(quenla_cld2 INTERFACE ${CLD2_LIBRARY})
add_library(Quenla::CLD2 ALIAS quenla_cld2)
